// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"
#include "UserMessage.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The Advanced tab of a setup page, the advanced settings of a port: baud-rate emulation, TLS and what a TLS
// client verifies its server against, RFC 2217 and synchronisation with the application, the address a server
// or UDP port listens on, the line format asked of the converter at the far end of an RFC 2217 link, plus the
// two log switches, which are not shown here but travel with the port.
class CAdvancedSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit CAdvancedSettingsPage(QWidget* parent = nullptr);

    void LoadPort(const PortSettings& port);
    void ReadInto(PortSettings& record) const;
    // The network mode chosen on the basic form: only a server or UDP port listens, and the port rules
    // exclude some switches with some modes.
    void FollowNetworkMode(PortMode mode);

    QCheckBox& StrictBaudrate() const { return *m_strictBaudrate; }
    QCheckBox& Ssl() const { return *m_ssl; }
    QCheckBox& TelCom() const { return *m_telCom; }
    QCheckBox& Sync() const { return *m_sync; }
    QLineEdit& ListenAddress() const { return *m_listenAddress; }
    // Item 0 leaves the converter's own; then 5 to 8 data bits, and parity none, odd, even, mark, space.
    QComboBox& FarEndDataBits() const { return *m_farEndDataBits; }
    QComboBox& FarEndParity() const { return *m_farEndParity; }
    // Off, the system's trust store, or the CA file of the field below it; and the name to check.
    QComboBox& VerifyServer() const { return *m_verifyServer; }
    QLineEdit& CaFile() const { return *m_caFile; }
    QLineEdit& ServerName() const { return *m_serverName; }

private:
    // Greys (and switches off) what the mode and the other switches exclude, the reason in its tooltip.
    void ShowExclusions();
    void Exclude(QCheckBox& box, std::optional<MessageId> reason, int tipId);

    PortMode m_mode = PortMode::TcpClient;
    QCheckBox* m_strictBaudrate;
    QCheckBox* m_ssl;
    QCheckBox* m_telCom;
    QCheckBox* m_sync;
    QLineEdit* m_listenAddress;
    QGroupBox* m_farEnd;
    QComboBox* m_farEndDataBits;
    QComboBox* m_farEndParity;
    QComboBox* m_verifyServer;
    QLineEdit* m_caFile;
    QLineEdit* m_serverName;
    QCheckBox* m_logData;
    QCheckBox* m_logSystem;
};
