// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMainWindow.h"

#include "CAboutDlg.h"
#include "CMsgDlg.h"
#include "CNotifierRelay.h"
#include "CPortListModel.h"
#include "CPortListPresentation.h"
#include "CPortListView.h"
#include "CProgressPanel.h"
#include "CRegistryStore.h"
#include "CVSPLog.h"
#include "CVspInfoDlg.h"
#include "CWindowNotifier.h"
#include "MessageBoxes.h"
#include "MessageText.h"
#include "ProgramIcons.h"
#include "SystemService.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds and drives the main window: a port list topped by a notice for a runner that cannot be
// reached, Create and Edit setup tabs with a progress panel, the File, Option and Help menus, a
// popup menu for the list, and a tray icon. User commands become calls on CPortControl, and each
// refusal it returns is shown through ShowRefusal. The control's signals for reachability, late
// refusals and the end of the exit drive what is shown. Tray mode and language are kept in the
// registry store under "TRAY" and "LANGUAGE". Every exit request passes RequestExit, which checks
// for running jobs and open managers and asks before EndWithWindow. ExitFinished then runs Finish,
// after which closeEvent accepts. LanguageCount is both the number of language actions and the
// bound on the stored language index.
constexpr int LanguageCount = 4;
// Width the setup pages are given until the real pages take their place.
constexpr int SetupPanelWidth = 300;

// A menu title the keyboard can open with Alt: "&File" in Latin script, "파일(&F)" in others.
QString MenuTitle(const QString& text, char letter) {
    // One code point above 0x7F is enough to choose the bracketed form, so a Latin title with an
    // accented letter also gets "(&F)".
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return text + QStringLiteral("(&%1)").arg(QLatin1Char(letter));
    }
    return QLatin1Char('&') + text;
}

} // namespace

CMainWindow::CMainWindow(CPortControl& control, CNotifierRelay& notices, CRegistryStore& store,
                         CVSPLog& programLog, QWidget* parent)
    : QMainWindow(parent), m_control(control), m_notices(notices), m_store(store), m_programLog(programLog),
      m_list(new CPortListView), m_goneNotice(new QFrame), m_goneText(new QLabel),
      m_runHereButton(new QPushButton(UiText(text_id::RunPortsHere))), m_setupTabs(new QTabWidget),
      m_progressPanel(new CProgressPanel), m_messageDialog(new CMsgDlg(this)),
      m_programFile(QCoreApplication::applicationFilePath()) {
    setWindowIcon(ApplicationIcon());
    // The notifier is built before Attach, since the relay is handed a reference to it.
    m_notifier = std::make_unique<CWindowNotifier>(*this, *m_progressPanel, *m_messageDialog, m_programLog);
    m_notices.Attach(*m_notifier);
    // Wraps the control's row model for the list; a comment edited in a row is passed to
    // StoreComment.
    m_rows = std::make_unique<CPortListPresentation>(
        m_control.Rows(), [this](int vspId, const QString& comment) { StoreComment(vspId, comment); });
    m_infoDialog = new CVspInfoDlg(m_control, this);
    // Any nonzero stored value collapses to 1, so m_trayMode is always 0 or 1.
    m_trayMode = m_store.ReadOption("TRAY", 1) != 0 ? 1 : 0;
    // BuildLayout hands m_rows to the list, so the presentation must exist first. BuildMenus reads
    // the store for the language mark.
    BuildLayout();
    BuildMenus();
    ShowRunner();

    // Every TrayRetryMs (5000 ms) after Start, recreates a missing tray icon and brings back a
    // hidden window that no tray icon can reach.
    m_trayRetry.setInterval(TrayRetryMs);
    connect(&m_trayRetry, &QTimer::timeout, this, [this] {
        if (!m_tray.IsCreated())
            CreateTrayIcon();
        // With no tray to hide to, a hidden window could never be reached again.
        if (!isVisible() && !TrayShowing() && !m_ended)
            OpenFromTray();
    });
    connect(&m_tray, &CTrayIcon::OpenRequested, this, &CMainWindow::OpenFromTray);
    connect(&m_tray, &CTrayIcon::QuitRequested, this, [this] { RequestExit(ExitTrigger::Command); });
    connect(&m_tray, &CTrayIcon::AboutRequested, this, &CMainWindow::ShowAbout);
    connect(&m_control, &CPortControl::LateRefusal, this,
            [this](const CommandResult& result) { ShowRefusal(this, result); });
    connect(&m_control, &CPortControl::ReachableChanged, this, &CMainWindow::ShowReachable);
    // Fires once, RunHereOfferMs (5000 ms) after ShowReachable(false) starts it, and only then
    // reveals the run-here button.
    m_runHereOffer.setSingleShot(true);
    m_runHereOffer.setInterval(RunHereOfferMs);
    connect(&m_runHereOffer, &QTimer::timeout, m_runHereButton, &QWidget::show);
    connect(m_runHereButton, &QPushButton::clicked, this, &CMainWindow::OfferToRunHere);
    // Finish sets m_ended before Ended is emitted, so a later close is accepted and further exit
    // requests are ignored.
    connect(&m_control, &CPortControl::ExitFinished, this, [this] {
        Finish();
        emit Ended();
    });
}

CMainWindow::~CMainWindow() {
    // Stops the retry timer and removes the tray icon before the window goes away.
    m_trayRetry.stop();
    m_tray.Remove();
    // The engine outlives the window: what it has to say from now on is shown nowhere.
    m_notices.Detach();
    // The list and the information dialog look at the row presentation, which goes before they do.
    m_list->setModel(nullptr);
    delete m_infoDialog;
}

// The two tabs hold empty placeholders until SetSetupPages replaces them. The gone notice and its
// button stay hidden until ShowReachable and the offer timer show them.
void CMainWindow::BuildLayout() {
    m_list->setAccessibleName(UiText(text_id::VirtualPort));
    connect(m_list, &CPortListView::PortChosen, this, &CMainWindow::OnPortChosen);
    connect(m_list, &CPortListView::PortDoubleClicked, this, &CMainWindow::ShowPortInformation);
    connect(m_list, &CPortListView::PopupRequested, this, &CMainWindow::ShowPopup);
    m_list->setModel(m_rows.get());

    auto* createPlace = new QWidget;
    auto* editPlace = new QWidget;
    createPlace->setMinimumWidth(SetupPanelWidth);
    m_setupTabs->addTab(createPlace, UiText(text_id::Create));
    m_setupTabs->addTab(editPlace, UiText(text_id::Edit));
    m_setupTabs->setCurrentIndex(0);
    m_progressPanel->hide();

    auto* panel = new QWidget;
    // Fixed horizontally, and added with stretch 0 against the list's 1, so extra window width
    // goes to the list.
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_setupTabs, 1);
    panelLayout->addWidget(m_progressPanel);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(7, 4, 7, 7);
    layout->setSpacing(5);
    auto* listSide = new QVBoxLayout;
    listSide->setContentsMargins(0, 0, 0, 0);
    m_goneNotice->setObjectName(QStringLiteral("goneNotice"));
    m_goneNotice->setFrameShape(QFrame::StyledPanel);
    auto* goneLayout = new QHBoxLayout(m_goneNotice);
    goneLayout->setContentsMargins(6, 6, 6, 6);
    m_goneText->setWordWrap(true);
    goneLayout->addWidget(m_goneText, 1);
    m_runHereButton->setObjectName(QStringLiteral("runHere"));
    m_runHereButton->hide();
    goneLayout->addWidget(m_runHereButton, 0, Qt::AlignVCenter);
    m_goneNotice->hide();
    listSide->addWidget(m_goneNotice);
    listSide->addWidget(m_list, 1);
    layout->addLayout(listSide, 1);
    layout->addWidget(panel, 0);
    setCentralWidget(central);
    resize(1180, 440);
}

QAction* CMainWindow::AddAction(QMenu* menu, const QString& name, int textId) {
    QAction* action = menu->addAction(UiText(textId));
    // The object name is what Action() searches for.
    action->setObjectName(name);
    return action;
}

void CMainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(MenuTitle(UiText(text_id::FileMenu), 'F'));
    connect(AddAction(file, QStringLiteral("deleteChecked"), text_id::DeleteSelected), &QAction::triggered,
            this, &CMainWindow::DeleteChecked);
    connect(AddAction(file, QStringLiteral("deleteAll"), text_id::DeleteAllPorts), &QAction::triggered, this,
            &CMainWindow::DeleteAll);
    file->addSeparator();
    // The array order matches FileCommand (Backup, Restore, OpenScript), since the index becomes
    // the key into m_fileCommands; index 2, OpenScript, gets a separator above it.
    const std::pair<const char*, int> fileCommands[] = {
        {"backup", text_id::Backup}, {"restore", text_id::Restore}, {"openScript", text_id::OpenScript}};
    for (std::size_t command = 0; command < std::size(fileCommands); ++command) {
        if (command == 2)
            file->addSeparator();
        QAction* action =
            AddAction(file, QString::fromLatin1(fileCommands[command].first), fileCommands[command].second);
        // Looks the function up at click time, so commands set later by SetFileCommand still
        // apply, and an unset one does nothing.
        connect(action, &QAction::triggered, this, [this, command] {
            if (m_fileCommands[command])
                m_fileCommands[command]();
        });
    }
    file->addSeparator();
    connect(AddAction(file, QStringLiteral("connectSystem"), text_id::ConnectSystemService),
            &QAction::triggered, this, &CMainWindow::ConnectSystemService);
    file->addSeparator();
    connect(AddAction(file, QStringLiteral("exit"), text_id::Exit), &QAction::triggered, this,
            [this] { RequestExit(ExitTrigger::Command); });

    m_optionMenu = menuBar()->addMenu(MenuTitle(UiText(text_id::OptionMenu), 'O'));
    const std::pair<const char*, int> managers[] = {{"bypassManager", text_id::ManageBypass},
                                                    {"logManager", text_id::ManageLog},
                                                    {"baudrateManager", text_id::BaudrateEmulation}};
    // The index is cast to Manager, so this order must match Bypass, Log, Baudrate.
    for (std::size_t manager = 0; manager < std::size(managers); ++manager) {
        QAction* action =
            AddAction(m_optionMenu, QString::fromLatin1(managers[manager].first), managers[manager].second);
        connect(action, &QAction::triggered, this,
                [this, manager] { RunManager(static_cast<Manager>(manager)); });
    }
    QAction* tray = AddAction(m_optionMenu, QStringLiteral("trayMode"), text_id::TrayMode);
    tray->setCheckable(true);
    // The menu's own toggle can drift from m_trayMode, so the mark is set here and again each time
    // the Option menu opens.
    tray->setChecked(m_trayMode == 1);
    connect(tray, &QAction::triggered, this, &CMainWindow::ToggleTrayMode);
    connect(m_optionMenu, &QMenu::aboutToShow, this, &CMainWindow::ShowTrayModeMark);

    // The table has no word for this menu; Qt's own translations do.
    m_helpMenu = menuBar()->addMenu(MenuTitle(QCoreApplication::translate("QPlatformTheme", "Help"), 'H'));
    connect(AddAction(m_helpMenu, QStringLiteral("about"), text_id::AboutMenu), &QAction::triggered, this,
            &CMainWindow::ShowAbout);
    m_helpMenu->addSeparator();
    QMenu* language = m_helpMenu->addMenu(UiText(text_id::LanguageMenu));
    m_languages = new QActionGroup(this);
    m_languages->setExclusive(true);
    // Language text ids are consecutive from FirstLanguage, and the exclusive group keeps exactly
    // one action checked.
    for (int position = 0; position < LanguageCount; ++position) {
        QAction* action = AddAction(language, QStringLiteral("language%1").arg(position),
                                    text_id::FirstLanguage + position);
        action->setCheckable(true);
        m_languages->addAction(action);
        connect(action, &QAction::triggered, this, [this, position] { ChooseLanguage(position); });
    }
    ShowLanguageMark();
    connect(m_helpMenu, &QMenu::aboutToShow, this, &CMainWindow::ShowLanguageMark);

    // The popup's start and stop actions are enabled per port in ShowPopup; delete is never
    // disabled.
    m_popup = new QMenu(this);
    connect(AddAction(m_popup, QStringLiteral("stop"), text_id::Stop), &QAction::triggered, this,
            &CMainWindow::StopSelected);
    connect(AddAction(m_popup, QStringLiteral("start"), text_id::Start), &QAction::triggered, this,
            &CMainWindow::StartSelected);
    connect(AddAction(m_popup, QStringLiteral("delete"), text_id::Delete), &QAction::triggered, this,
            &CMainWindow::DeleteFromPopup);
}

QAction* CMainWindow::Action(const QString& name) const {
    // findChild searches all descendants, including the actions inside the menus and the popup,
    // and returns null when no child has the name.
    return findChild<QAction*>(name);
}

void CMainWindow::Start() {
    // The icon is created first so TrayShowing can decide whether the window may stay hidden.
    CreateTrayIcon();
    m_trayRetry.start();
    m_control.Start();
    // Hidden at start only when tray mode is on and an icon actually shows; otherwise the window
    // is shown.
    if (m_trayMode == 1 && TrayShowing()) {
        m_hiddenToTray = true;
        return;
    }
    m_hiddenToTray = false;
    show();
}

void CMainWindow::SetSetupPages(QWidget* createPage, QWidget* editPage) {
    // QTabWidget::clear removes tabs without deleting their widgets, so the old pages are deleted
    // by hand. The tab that was current is restored afterwards.
    const int current = m_setupTabs->currentIndex();
    QWidget* oldPages[] = {m_setupTabs->widget(0), m_setupTabs->widget(1)};
    m_setupTabs->clear();
    for (QWidget* page : oldPages)
        delete page;
    m_setupTabs->addTab(createPage, UiText(text_id::Create));
    m_setupTabs->addTab(editPage, UiText(text_id::Edit));
    m_setupTabs->setCurrentIndex(current);
}

void CMainWindow::ShowEditPage() {
    if (m_setupTabs->currentIndex() != 1)
        m_setupTabs->setCurrentIndex(1);
}

void CMainWindow::SetFileCommand(FileCommand command, std::function<void()> run) {
    m_fileCommands[static_cast<std::size_t>(command)] = std::move(run);
}

void CMainWindow::SetManager(Manager manager, ManagerFactory make) {
    m_managers[static_cast<std::size_t>(manager)] = std::move(make);
}

// --- tray ---

bool CMainWindow::TrayShowing() const {
    // Needs both a created icon and a system tray that is available now.
    return m_tray.IsCreated() && QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainWindow::CreateTrayIcon() {
    // Failures are logged only at the start of a run of failures; a success clears the flag. For
    // example, fail, fail, succeed, fail writes two failure lines and one success line.
    const bool failedBefore = m_trayFailureLogged;
    const int result = m_tray.Create();
    // A negative result from Create is a failure.
    if (result >= 0) {
        m_programLog.WriteSystemText("TRAY ICON IS CREATED.\r\n");
        m_trayFailureLogged = false;
        return;
    }
    // Retried every few seconds; one line says it as well as thousands.
    if (!failedBefore)
        m_programLog.WriteSystemText("[%d] %s\r\n", result,
                                     UiText(text_id::TrayIconFailed).toStdString().c_str());
    m_trayFailureLogged = true;
}

void CMainWindow::HideToTray() {
    m_hiddenToTray = true;
    hide();
}

void CMainWindow::OpenFromTray() {
    // Once Finish has run, the window stays hidden for good.
    if (m_ended)
        return;
    // A visible window that is not minimized is only raised, so showNormal does not undo a
    // maximized state.
    if (!isVisible() || isMinimized()) {
        m_hiddenToTray = false;
        showNormal();
    }
    raise();
    activateWindow();
}

void CMainWindow::ToggleTrayMode() {
    // Stored as 0 or 1, then the menu mark is brought back in line with it.
    m_trayMode = m_trayMode == 1 ? 0 : 1;
    m_store.WriteOption("TRAY", static_cast<uint32_t>(m_trayMode));
    ShowTrayModeMark();
}

void CMainWindow::ShowTrayModeMark() {
    Action(QStringLiteral("trayMode"))->setChecked(m_trayMode == 1);
}

// --- language ---

void CMainWindow::ShowLanguageMark() {
    // A stored index outside 0 to 3 is reset to 0 and written back, so actions().at never goes
    // past the four languages; a stored 7 becomes 0.
    uint32_t language = m_store.ReadOption("LANGUAGE", 0);
    if (language >= LanguageCount) {
        language = 0;
        m_store.WriteOption("LANGUAGE", language);
    }
    m_languages->actions().at(static_cast<int>(language))->setChecked(true);
}

void CMainWindow::ChooseLanguage(int language) {
    // Only stored; the message tells the user it takes effect after a restart.
    m_store.WriteOption("LANGUAGE", static_cast<uint32_t>(language));
    ShowBox(this, BoxKind::Plain, UiText(text_id::RestartForLanguage));
}

// --- the list ---

void CMainWindow::OnPortChosen(int vspId) {
    // Ids with no port are ignored. Otherwise the Edit tab comes forward before PortChosen is
    // emitted, and focus goes back to the list.
    if (!m_control.Port(vspId))
        return;
    ShowEditPage();
    emit PortChosen(vspId);
    m_list->setFocus();
}

void CMainWindow::StoreComment(int vspId, const QString& comment) {
    // CommentEdited is emitted whatever the result, after any refusal has been shown.
    ShowRefusal(this, m_control.SetPortComment(vspId, comment.toStdString()));
    emit CommentEdited(vspId, comment);
}

void CMainWindow::ShowPortInformation(int vspId) {
    if (m_control.Port(vspId))
        m_infoDialog->ShowPort(vspId);
}

void CMainWindow::ShowPopup(const QPoint& globalPosition) {
    const std::optional<PortView> port = m_control.Port(m_list->SelectedVspId());
    if (!port)
        return;
    // The engine refuses to start a running port, or a stopped one whose link is still closing, and to
    // stop a stopped one; the menu offers none of these.
    const bool stopped = !port->running;
    // Start needs both a stopped port and a closed link; stop needs only a running port.
    const bool linkClosed = port->linkClosed;
    for (QAction* action : m_popup->actions()) {
        if (action->objectName() == QLatin1String("start"))
            action->setEnabled(stopped && linkClosed);
        else if (action->objectName() == QLatin1String("stop"))
            action->setEnabled(!stopped);
    }
    m_popup->popup(globalPosition);
}

void CMainWindow::StartSelected() {
    // An id of 0 is treated as no selection.
    if (const int vspId = m_list->SelectedVspId())
        ShowRefusal(this, m_control.StartPort(vspId));
}

void CMainWindow::StopSelected() {
    if (const int vspId = m_list->SelectedVspId())
        ShowRefusal(this, m_control.StopPort(vspId));
}

// --- the instance ---

QString CMainWindow::RunnerText() const {
    // Empty for this process; the other runners get the runner's process id filled into their
    // text.
    const QString pid = QString::number(m_control.RunnerPid());
    switch (m_control.RunBy()) {
    case CPortControl::Runner::ThisProcess:
        break;
    case CPortControl::Runner::Headless:
        return UiText(text_id::RunnerHeadless).arg(pid);
    case CPortControl::Runner::UserUnit:
        return UiText(text_id::RunnerUserUnit).arg(pid);
    case CPortControl::Runner::Gateway:
        return UiText(text_id::RunnerGateway).arg(pid);
    }
    return {};
}

void CMainWindow::ConnectSystemService() {
    // A non-empty refusal means no window on the gateway can be opened, and the reason is shown
    // instead.
    const QString refusal = SystemServiceRefusal(ApiSocketTarget::System());
    if (!refusal.isEmpty()) {
        ShowBox(this, BoxKind::Error, refusal);
        return;
    }
    // A window of its own, so that this one goes on showing the ports it shows.
    if (!QProcess::startDetached(m_programFile, {QStringLiteral("--system")}))
        ShowBox(this, BoxKind::Error,
                UiText(text_id::SystemServiceAbsent)
                    .arg(QString::fromStdString(ApiSocketTarget::System().Socket().string())));
}

void CMainWindow::ShowRunner() {
    const QString title = UiText(text_id::ProgramTitle);
    // The runner is named in the title only when the ports live on past this window.
    setWindowTitle(m_control.PortsOutliveWindow() ? UiText(text_id::AttachedTitle).arg(title, RunnerText())
                                                  : title);
}

void CMainWindow::ShowReachable(bool reachable) {
    // Nothing can be changed while the instance is away; what the rows show is what was last known.
    m_list->setEnabled(reachable);
    m_setupTabs->setEnabled(reachable);
    m_optionMenu->setEnabled(reachable);
    for (const char* name : {"deleteChecked", "deleteAll", "backup", "restore", "openScript"})
        Action(QString::fromLatin1(name))->setEnabled(reachable);
    // Every change stops a pending offer and hides the button, so the 5-second wait counts from
    // the latest loss.
    m_runHereOffer.stop();
    m_runHereButton->hide();
    if (reachable) {
        m_goneNotice->hide();
        ShowRunner();
        return;
    }
    m_infoDialog->hide();
    m_goneText->setText(UiText(text_id::RunnerGone).arg(RunnerText()));
    m_goneNotice->show();
    // The gateway's ports are not the user's to run.
    if (m_control.RunBy() != CPortControl::Runner::Gateway)
        m_runHereOffer.start();
}

void CMainWindow::OfferToRunHere() {
    if (!AskYesNo(this, UiText(text_id::ConfirmRunPortsHere).arg(RunnerText()), DefaultAnswer::No))
        return;
    // It may have come back while the question waited.
    if (m_control.Reachable() || m_ended)
        return;
    Finish();
    emit RunHereChosen();
}

void CMainWindow::Finish() {
    // Sets m_ended first, which turns later exit requests, tray retries and OpenFromTray into
    // no-ops and lets closeEvent accept.
    m_ended = true;
    m_trayRetry.stop();
    m_tray.Remove();
    hide();
}

// --- commands ---

void CMainWindow::DeleteChecked() {
    // A running engine job blocks deletion before anything else is checked.
    if (m_control.JobInProgress()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::EngineJobInProgress));
        return;
    }
    if (m_control.Rows().CheckedCount() == 0) {
        ShowBox(this, BoxKind::Notice, UiText(text_id::SelectPortsToDelete));
        return;
    }
    if (!AskYesNo(this, ShownText(MessageId::ConfirmDeleteChecked)))
        return;
    DeleteNamed(m_control.CheckedPortNames());
}

void CMainWindow::DeleteAll() {
    CPortListModel& rows = m_control.Rows();
    // An empty list returns silently, even while a job runs.
    if (rows.RowCount() == 0)
        return;
    if (m_control.JobInProgress()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::EngineJobInProgress));
        return;
    }
    if (!AskYesNo(this, ShownText(MessageId::ConfirmDeleteAll)))
        return;
    // Ticks every row, so deleting everything goes through the same path as deleting the ticked
    // rows.
    for (int row = 0; row < rows.RowCount(); ++row)
        rows.SetChecked(row, true);
    DeleteNamed(m_control.CheckedPortNames());
}

void CMainWindow::DeleteFromPopup() {
    if (m_control.JobInProgress()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::EngineJobInProgress));
        return;
    }
    // The row is negative when nothing is selected or the selected port has no row.
    const int row = m_control.Rows().RowOf(m_list->SelectedVspId());
    if (row < 0 || !AskYesNo(this, ShownText(MessageId::ConfirmDeleteChecked)))
        return;
    // Ticked rows are deleted with it.
    m_control.Rows().SetChecked(row, true);
    DeleteNamed(m_control.CheckedPortNames());
}

void CMainWindow::DeleteNamed(const std::vector<std::string>& names) {
    // The question warned that ports in use stay.
    ShowRefusal(this, m_control.DeletePorts(names));
}

void CMainWindow::RunManager(Manager manager) {
    // Only the bypass manager is refused while an engine job runs.
    if (manager == Manager::Bypass && m_control.JobInProgress()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::EngineJobInProgress));
        return;
    }
    const ManagerFactory& make = m_managers[static_cast<std::size_t>(manager)];
    // A manager with no factory set does nothing.
    if (!make)
        return;
    std::unique_ptr<QDialog> dialog = make(this);
    // Set for as long as the modal dialog runs, so RequestExit refuses to end the program
    // meanwhile. The dialog is destroyed when the pointer leaves scope.
    m_managerOpen = true;
    dialog->exec();
    m_managerOpen = false;
}

void CMainWindow::ShowAbout() {
    // The extra about text names the runner only when the ports outlive the window; otherwise it
    // is empty.
    CAboutDlg about(this, m_control.PortsOutliveWindow() ? UiText(text_id::AboutAttached).arg(RunnerText())
                                                         : QString());
    about.exec();
}

void CMainWindow::RequestExit(ExitTrigger trigger) {
    // Requests that arrive during an exit already under way, or after Finish, are ignored.
    if (m_exiting || m_ended)
        return;
    // A signal skips every check and the question. Escape or the close button returns silently
    // while an engine job runs, but an open manager is reported for every trigger except a signal.
    if (trigger != ExitTrigger::Signal) {
        if (m_control.JobInProgress()) {
            if (trigger == ExitTrigger::Command)
                ShowBox(this, BoxKind::Error, UiText(text_id::EngineJobInProgress));
            return;
        }
        if (m_managerOpen) {
            ShowBox(this, BoxKind::Error, UiText(text_id::JobInProgress));
            return;
        }
        // Escape starts this question; Enter right after it must not delete every port.
        const QString question = m_control.PortsOutliveWindow()
                                     ? UiText(text_id::ConfirmCloseAttached).arg(RunnerText())
                                     : UiText(text_id::ConfirmExit);
        if (!AskYesNo(this, question, DefaultAnswer::No))
            return;
        // A signal may have begun the exit while the question waited.
        if (m_exiting || m_ended)
            return;
    }
    m_exiting = true;
    m_infoDialog->hide();
    // If EndWithWindow refuses, the flag is cleared so a later request can try again.
    if (!m_control.EndWithWindow())
        m_exiting = false;
}

// --- window events ---

void CMainWindow::closeEvent(QCloseEvent* event) {
    // Only a window that has already ended may close; before that, each close is ignored and
    // turned into a hide or an exit request.
    if (m_ended) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_trayMode == 1 && TrayShowing()) {
        HideToTray();
        return;
    }
    RequestExit(ExitTrigger::KeyOrClose);
}

void CMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimizing in tray mode hides the window. The call is queued so the hide runs after the
    // state change has been handled.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayMode == 1 && TrayShowing())
        QMetaObject::invokeMethod(this, &CMainWindow::HideToTray, Qt::QueuedConnection);
}

void CMainWindow::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape starts the exit; Escape with a modifier goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        RequestExit(ExitTrigger::KeyOrClose);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A message dialog left open while the window was hidden is centred again over it.
    if (m_messageDialog->isVisible())
        m_messageDialog->CentreOverMainWindow();
}
