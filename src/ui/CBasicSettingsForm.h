// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"

#include <QString>
#include <QWidget>

class CTakenPortNames;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// The basic settings of a port: its name (chosen from the free names when creating, fixed when editing),
// comment, network mode, peer host and port, local port and server address family. Its setup page shows it
// in two layouts, alone or as the Basic tab; the form only collects and shows values, the page applies them.
class CBasicSettingsForm : public QWidget {
    Q_OBJECT
public:
    // What the simple and the tabbed form copy to each other when the layout switches.
    struct Values {
        QString comment;
        PortMode mode = PortMode::TcpClient;
        int serverType = 0;
        QString host;
        QString hostPort;
        int portBoxIndex = 0;
        QString localPort;
    };

    // `names` gives the port box its names in create mode (`editing` false).
    CBasicSettingsForm(bool editing, const CTakenPortNames& names, QWidget* parent = nullptr);

    Values TakeValues() const;
    void ShowValues(const Values& values);
    // False after telling the user that a port field the mode uses does not hold a port number from 1 to
    // 65535; the focus is then on it.
    bool CheckPortFields();

    void LoadPort(const PortSettings& port);
    // Empties every field and the port box: no port is shown.
    void Clear();
    // The form's fields into the record; the peer's address is the caller's.
    void ReadInto(PortSettings& record) const;
    // The selected name of the port box; empty when none is selected.
    QString PortName() const;
    PortMode NetworkMode() const;
    QString Host() const;
    void SetComment(const QString& comment);
    // Fills the port box again with the free names (create mode), keeping the selected position if it is
    // still there.
    void RefillPortBox();

    QComboBox& PortBox() const { return *m_portBox; }
    QCheckBox& PhysicalPorts() const { return *m_physical; }
    QLineEdit& CommentField() const { return *m_comment; }
    QLineEdit& HostField() const { return *m_host; }
    QLineEdit& HostPortField() const { return *m_hostPort; }
    QLineEdit& LocalPortField() const { return *m_localPort; }
    QComboBox& ServerTypeBox() const { return *m_serverType; }
    QRadioButton& ModeButton(PortMode mode) const;

signals:
    // Tab was pressed in a port field: the apply button should take the focus.
    void ApplyFocusRequested();
    // The network mode shown changed, or was shown again.
    void NetworkModeShown(PortMode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetEnabledFields();
    QLineEdit* MakePortField();

    bool m_editing;
    const CTakenPortNames& m_names;
    QComboBox* m_portBox;
    QLineEdit* m_comment;
    QButtonGroup* m_modes;
    QLineEdit* m_host;
    QLineEdit* m_hostPort;
    QLineEdit* m_localPort;
    QCheckBox* m_physical;
    QComboBox* m_serverType;
};
