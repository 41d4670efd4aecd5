// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortControl.h"
#include "CTrayIcon.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QPushButton;
class QDialog;
class QMenu;
class QTabWidget;
class CMsgDlg;
class CNotifierRelay;
class CPortListPresentation;
class CPortListView;
class CProgressPanel;
class CRegistryStore;
class CVSPLog;
class CVspInfoDlg;
class CWindowNotifier;

// The program's window: the port list on the left, the setup pages and the progress panel on the right,
// the menus, the tray icon, and the dialogs of the ports. It shows the port engine it is given and turns
// the user's commands into its calls; everything else about the ports is the engine's.
class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The commands of the File menu whose work lives elsewhere.
    enum class FileCommand { Backup, Restore, OpenScript };
    // The three managers of the Option menu, each run modally.
    enum class Manager { Bypass, Log, Baudrate };
    // Who asks the program to end: a menu command (refused aloud while a job runs), the Escape key or the
    // close button (silently ignored while a job runs), or a signal (no questions; the program asks only
    // once no job runs).
    enum class ExitTrigger { Command, KeyOrClose, Signal };

    using ManagerFactory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;

    static constexpr int TrayRetryMs = 5000;
    // How long the user's own instance may be away before the window offers to run the ports itself.
    static constexpr int RunHereOfferMs = 5000;

    // The window shows the ports `control` runs or reaches, and what the engine tells the user through
    // `notices` for as long as it exists; both outlive it.
    CMainWindow(CPortControl& control, CNotifierRelay& notices, CRegistryStore& store, CVSPLog& programLog,
                QWidget* parent = nullptr);
    ~CMainWindow() override;

    // Adds the tray icon, starts the control (the engine loading the stored ports, or the attached
    // instance's ports) and shows the window, unless tray mode hides it to a tray icon that exists.
    void Start();

    CPortControl& Control() { return m_control; }
    // Which instance runs the ports, in the interface language ("your Tolvex service (process 812)");
    // empty for the window's own.
    QString RunnerText() const;
    // The notice that the Tolvex attached to is gone; hidden while it is reachable.
    QFrame& GoneNotice() { return *m_goneNotice; }
    QLabel& GoneText() { return *m_goneText; }
    // In the notice once the user's own instance has stayed away a while: run the ports here instead.
    QPushButton& RunHereButton() { return *m_runHereButton; }
    CPortListView& PortList() { return *m_list; }
    CProgressPanel& ProgressPanel() { return *m_progressPanel; }
    CMsgDlg& MessageDialog() { return *m_messageDialog; }
    CVSPLog& ProgramLog() { return m_programLog; }
    CVspInfoDlg& InfoDialog() { return *m_infoDialog; }
    QTabWidget& SetupTabs() { return *m_setupTabs; }

    // The Create and Edit pages, placed as the tabs "Create" and "Edit" (the window takes them).
    void SetSetupPages(QWidget* createPage, QWidget* editPage);
    // Brings the Edit tab to the front.
    void ShowEditPage();
    void SetFileCommand(FileCommand command, std::function<void()> run);
    void SetManager(Manager manager, ManagerFactory make);
    // The program File > Connect to the System Service starts, with --system, for a window of its own on the
    // gateway: this program unless told otherwise.
    void SetProgramFile(QString path) { m_programFile = std::move(path); }
    // True while one of the three managers runs; the program then refuses to end.
    bool ManagerOpen() const { return m_managerOpen; }

    // The exit procedure.
    void RequestExit(ExitTrigger trigger);

    int TrayMode() const { return m_trayMode; }
    bool HiddenToTray() const { return m_hiddenToTray; }
    // Shows the window again, from the tray or minimized, in front of the others.
    void OpenFromTray();
    void ShowAbout();
    // The port's counters in the information dialog.
    void ShowPortInformation(int vspId);

    // Every action of the menus, by name, for the keyboard and for the tests: "deleteChecked",
    // "deleteAll", "backup", "restore", "openScript", "exit", "bypassManager", "logManager",
    // "baudrateManager", "trayMode", "about", "language0" to "language3", "stop", "start", "delete".
    QAction* Action(const QString& name) const;

signals:
    // A row was clicked or stepped to: the Edit page should show this port.
    void PortChosen(int vspId);
    // A comment was edited in the list and stored: the Edit page should show it.
    void CommentEdited(int vspId, const QString& comment);
    // The exit procedure has deleted every port: the program may end.
    void Ended();
    // The user chose to run the ports of their own store in this process, the instance attached to being
    // gone: the attached window has ended, and the program should start its own engine.
    void RunHereChosen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    QAction* AddAction(QMenu* menu, const QString& name, int textId);
    void BuildLayout();
    bool TrayShowing() const;
    void CreateTrayIcon();
    void HideToTray();

    void OnPortChosen(int vspId);
    void StoreComment(int vspId, const QString& comment);
    void DeleteChecked();
    void DeleteAll();
    void DeleteFromPopup();
    // Deletes the named ports the user agreed to delete, leaving those in use.
    void DeleteNamed(const std::vector<std::string>& names);
    void StartSelected();
    void StopSelected();
    void RunManager(Manager manager);
    void ToggleTrayMode();
    void ShowTrayModeMark();
    void ShowLanguageMark();
    void ChooseLanguage(int language);
    void ShowPopup(const QPoint& globalPosition);
    void ShowRunner();
    // File > Connect to the System Service: a window on the gateway, or why there is none.
    void ConnectSystemService();
    // The attached instance went away (greyed, told) or came back.
    void ShowReachable(bool reachable);
    // Asks whether to run the ports here, the instance being gone, and ends the window if so.
    void OfferToRunHere();
    // The window is done for good: no tray icon, nothing shown.
    void Finish();

    CPortControl& m_control;
    CNotifierRelay& m_notices;
    CRegistryStore& m_store;
    CVSPLog& m_programLog;
    CPortListView* m_list;
    QFrame* m_goneNotice;
    QLabel* m_goneText;
    QPushButton* m_runHereButton;
    QTabWidget* m_setupTabs;
    CProgressPanel* m_progressPanel;
    CMsgDlg* m_messageDialog;
    std::unique_ptr<CWindowNotifier> m_notifier;
    std::unique_ptr<CPortListPresentation> m_rows;
    CVspInfoDlg* m_infoDialog;
    QMenu* m_popup = nullptr;
    QMenu* m_optionMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QActionGroup* m_languages = nullptr;
    CTrayIcon m_tray;
    QTimer m_trayRetry;
    QTimer m_runHereOffer;
    std::array<std::function<void()>, 3> m_fileCommands;
    std::array<ManagerFactory, 3> m_managers;
    QString m_programFile;
    int m_trayMode = 0;
    bool m_hiddenToTray = true;
    bool m_managerOpen = false;
    bool m_exiting = false;
    bool m_ended = false;
    bool m_trayFailureLogged = false;
};
