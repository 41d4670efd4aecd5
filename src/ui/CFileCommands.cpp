#include "CFileCommands.h"

#include "CMainWindow.h"
#include "CWindowNotifier.h"
#include "EngineTexts.h"
#include "UiText.h"

#include <QFileDialog>

namespace {

// "[COM5] Script Error." shows the prefix before the translated text.
std::string Translated(const std::string& text) {
    const std::size_t prefixEnd = text.find("] ");
    if (text.starts_with("[COM") && prefixEnd != std::string::npos) {
        const std::string rest = text.substr(prefixEnd + 2);
        return text.substr(0, prefixEnd + 2) + LocalizedEngineText(rest).toStdString();
    }
    return LocalizedEngineText(text).toStdString();
}

// The window's boxes, with the "[COM5] " prefix of a script message kept in front of the translated text.
class CPrefixedBoxes : public CWindowNotifier {
public:
    using CWindowNotifier::CWindowNotifier;
    void ShowError(const std::string& text) override { CWindowNotifier::ShowError(Translated(text)); }
    void ShowWarning(const std::string& text) override { CWindowNotifier::ShowWarning(Translated(text)); }
    void ShowNotice(const std::string& text) override { CWindowNotifier::ShowNotice(Translated(text)); }
    bool AskYesNo(const std::string& text) override { return CWindowNotifier::AskYesNo(Translated(text)); }
};

} // namespace

CFileCommands::CFileCommands(CMainWindow& window, CPortTransfer& transfer, FileChooser choose)
    : m_window(window), m_transfer(transfer), m_choose(std::move(choose)),
      m_messages(std::make_unique<CPrefixedBoxes>(window, window.ProgressPanel(), window.MessageDialog())) {
    if (!m_choose)
        m_choose = [this](Dialog dialog) { return ChooseWithDialog(&m_window, dialog); };
    m_window.SetFileCommand(CMainWindow::FileCommand::Backup, [this] { Backup(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::Restore, [this] { Restore(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::OpenScript, [this] { OpenScript(); });
}

CFileCommands::~CFileCommands() = default;

QString CFileCommands::ChooseWithDialog(QWidget* parent, Dialog dialog) {
    // The save dialog asks before overwriting and needs an existing folder; the open dialogs an
    // existing file.
    switch (dialog) {
    case Dialog::SaveBackup:
        return QFileDialog::getSaveFileName(parent, UiText(170), QString(), QStringLiteral("*.vsp;;*.*"));
    case Dialog::OpenBackup:
        return QFileDialog::getOpenFileName(parent, UiText(171), QString(), QStringLiteral("*.vsp;;*.*"));
    case Dialog::OpenScript:
        return QFileDialog::getOpenFileName(parent, UiText(178), QString(), QStringLiteral("*.ini;;*.*"));
    }
    return {};
}

bool CFileCommands::NoJobRuns() {
    if (!m_window.Engine().JobInProgress())
        return true;
    m_messages->ShowError(engine_text::JobInProgress);
    return false;
}

void CFileCommands::Backup() {
    if (!NoJobRuns() || m_window.Engine().Rows().RowCount() == 0)
        return;
    const QString path = m_choose(Dialog::SaveBackup);
    if (!path.isEmpty())
        m_transfer.Backup(path.toStdString(), *m_messages);
}

void CFileCommands::Restore() {
    if (!NoJobRuns())
        return;
    const QString path = m_choose(Dialog::OpenBackup);
    if (!path.isEmpty())
        m_transfer.Restore(path.toStdString(), CPortTransfer::ReplaceAnswer::Ask, *m_messages, [](auto) {});
}

void CFileCommands::OpenScript() {
    if (!NoJobRuns())
        return;
    const QString path = m_choose(Dialog::OpenScript);
    if (!path.isEmpty())
        m_transfer.ImportScript(path.toStdString(), CPortTransfer::ReplaceAnswer::Ask, *m_messages,
                                [](auto) {});
}
