// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

class CBasicSettingsForm;
class CAdvancedSettingsPage;
class CPortControl;
class CTakenPortNames;
class QCheckBox;
class QPushButton;
class QStackedWidget;
class QTabWidget;
struct PortSettings;

// A setup page of the window, Create or Edit: the basic settings form alone (the simple layout) or a Basic
// tab with a second such form beside the Advanced tab (ticked "Advanced"), and the button that applies it.
// The button checks the page's own fields and that the host resolves (off the GUI thread, the page showing
// that it works), then asks the engine to create or modify the port; the engine checks the rest.
class CPortSetupPage : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Create = 0, Edit = 1 };

    CPortSetupPage(Mode mode, CPortControl& control, const CTakenPortNames& names, QWidget* parent = nullptr);

    // The Edit page shows the port from now on.
    void LoadPort(int vspId);
    // The Edit page follows the highlighted port (0: none): another port is loaded, none empties and
    // disables the page; the port it shows already keeps what the user typed.
    void FollowPort(int vspId);
    // Ports were created or deleted: the Create page offers the free names again.
    void Refresh();
    // The settings of the port were changed, here or by another client: the Edit page showing it shows
    // them, so that it never applies settings older than the port's.
    void ReloadPort(int vspId);
    // The comment of the port was changed in the list.
    void SetComment(int vspId, const QString& comment);
    // The apply button's work.
    void Apply();

    // While the host of an apply request is being resolved.
    bool Resolving() const { return m_resolving; }
    CBasicSettingsForm& ActiveBasicForm() const;
    CBasicSettingsForm& SimpleForm() const { return *m_simple; }
    CBasicSettingsForm& TabbedForm() const { return *m_tabbed; }
    CAdvancedSettingsPage& AdvancedPage() const { return *m_advancedPage; }
    QCheckBox& AdvancedBox() const { return *m_advanced; }
    QPushButton& ApplyButton() const { return *m_apply; }

signals:
    // An apply request ended: the engine took it, or it was refused.
    void Applied(bool accepted);

private:
    void ShowNoPort();
    void SwitchLayout(bool advanced);
    void ShowResolving(bool resolving);
    void OnHostResolved(const std::string& portName, int error, uint32_t ipv4);
    // The shown port's settings (none for Create) with the pages' values over them.
    void ReadPage(PortSettings& record);
    // Reads the page into a record and hands it to the engine.
    void Submit(bool resolved, uint32_t ipv4);

    Mode m_mode;
    CPortControl& m_control;
    int m_vspId = -1;
    bool m_resolving = false;
    CBasicSettingsForm* m_simple;
    CBasicSettingsForm* m_tabbed;
    CAdvancedSettingsPage* m_advancedPage;
    QTabWidget* m_innerTabs;
    QStackedWidget* m_layouts;
    QCheckBox* m_advanced;
    QPushButton* m_apply;
};
