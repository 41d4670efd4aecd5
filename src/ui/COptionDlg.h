#pragma once

#include <QWidget>

class CVSPDataBasic;
class QCheckBox;

// The advanced settings of a port: baud-rate emulation, TLS, RFC 2217 and synchronisation with the
// application, plus the two log switches, which are not shown here but travel with the port.
class COptionDlg : public QWidget {
    Q_OBJECT
public:
    explicit COptionDlg(QWidget* parent = nullptr);

    void LoadPort(const CVSPDataBasic& port);
    void ReadInto(CVSPDataBasic& record) const;

    QCheckBox& StrictBaudrate() const { return *m_strictBaudrate; }
    QCheckBox& Ssl() const { return *m_ssl; }
    QCheckBox& TelCom() const { return *m_telCom; }
    QCheckBox& Sync() const { return *m_sync; }

private:
    QCheckBox* m_strictBaudrate;
    QCheckBox* m_ssl;
    QCheckBox* m_telCom;
    QCheckBox* m_sync;
    QCheckBox* m_logData;
    QCheckBox* m_logSystem;
};
