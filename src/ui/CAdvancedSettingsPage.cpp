// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAdvancedSettingsPage.h"

#include "CVSPDataBasic.h"
#include "MessageText.h"
#include "PortRules.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The first value a far-end choice stands for after "Converter's own".
constexpr int FirstDataBits = 5;
// Far-end parity values count from 1, so the box's index equals the value: index 2 stands for
// parity value 2.
constexpr int FirstParity = 1;
// What each switch does, in one sentence.
constexpr int StrictBaudrateTip = text_id::BaudrateEmulationTip;
// The switches' own tips, to which Exclude adds the reason a switch is greyed.
constexpr int SslTip = text_id::SslTip;
constexpr int TelComTip = text_id::TelComTip;
constexpr int SyncTip = text_id::SynchronizationTip;

// An IPv6 address with an interface name as its scope fits.
constexpr int MaxListenAddressChars = 64;
// The choices of "Verify the server", in the order of the box.
enum VerifyChoice { VerifyOff, VerifySystem, VerifyCaFile };

// Index 0 is "Converter's own". Example: data bits 7, valid, give 7 - 5 + 1 = 3, the item "7"
// after own, 5 and 6; an invalid value selects index 0.
int ChoiceOf(int32_t value, bool valid, int first) {
    return valid ? value - first + 1 : 0;
}

// The reverse of ChoiceOf: index 0 gives 0, and index 3 of the data bits gives 3 - 1 + 5 = 7.
int32_t ValueOf(const QComboBox& box, int first) {
    return box.currentIndex() > 0 ? box.currentIndex() - 1 + first : 0;
}

} // namespace

// Buttons show the table's doubled ampersand in 194 as one ampersand, as the text means.
CAdvancedSettingsPage::CAdvancedSettingsPage(QWidget* parent)
    : QWidget(parent), m_strictBaudrate(new QCheckBox(UiText(text_id::BaudrateEmulation))),
      m_ssl(new QCheckBox(UiText(text_id::Ssl))), m_telCom(new QCheckBox(UiText(text_id::TelCom))),
      m_sync(new QCheckBox(UiText(text_id::Synchronization))), m_listenAddress(new QLineEdit),
      m_farEnd(new QGroupBox(UiText(text_id::FarEndFormat))), m_farEndDataBits(new QComboBox),
      m_farEndParity(new QComboBox), m_verifyServer(new QComboBox), m_caFile(new QLineEdit),
      m_serverName(new QLineEdit), m_logData(new QCheckBox(this)), m_logSystem(new QCheckBox(this)) {
    // Hidden but kept, these boxes carry LogData and LogSystem from LoadPort to ReadInto, so
    // saving the page keeps those settings unchanged.
    m_logData->hide();
    m_logSystem->hide();
    m_farEndDataBits->addItem(UiText(text_id::ConvertersOwn));
    // The items 5 to 8 take indexes 1 to 4, which ChoiceOf and ValueOf rely on.
    for (int bits = FirstDataBits; bits <= 8; ++bits)
        m_farEndDataBits->addItem(QString::number(bits));
    m_farEndParity->addItem(UiText(text_id::ConvertersOwn));
    // The parity texts must come in the order of their values from FirstParity, or the choice maps
    // to another parity.
    for (int id = text_id::FirstParity; id <= text_id::LastParity; ++id)
        m_farEndParity->addItem(UiText(id));
    m_listenAddress->setAccessibleName(UiText(text_id::ListenAddress));
    m_listenAddress->setPlaceholderText(UiText(text_id::EveryAddress));
    m_listenAddress->setMaxLength(MaxListenAddressChars);
    m_farEndDataBits->setAccessibleName(UiText(text_id::DataBits));
    m_farEndParity->setAccessibleName(UiText(text_id::Parity));
    auto* farEndForm = new QFormLayout(m_farEnd);
    farEndForm->addRow(UiText(text_id::DataBits), m_farEndDataBits);
    farEndForm->addRow(UiText(text_id::Parity), m_farEndParity);
    m_strictBaudrate->setToolTip(UiText(StrictBaudrateTip));
    m_sync->setToolTip(UiText(SyncTip));
    m_listenAddress->setToolTip(UiText(text_id::ListenAddressTip));
    // The items must come in the order of VerifyChoice, since the index is compared with its
    // values.
    for (int id : {text_id::VerifyOff, text_id::SystemTrustStore, text_id::CaFile})
        m_verifyServer->addItem(UiText(id));
    m_verifyServer->setAccessibleName(UiText(text_id::VerifyServer));
    m_verifyServer->setToolTip(UiText(text_id::VerifyServerTip));
    m_caFile->setAccessibleName(UiText(text_id::CaFile));
    m_caFile->setPlaceholderText(UiText(text_id::CaFilePlaceholder));
    m_serverName->setAccessibleName(UiText(text_id::NameToCheck));
    m_serverName->setToolTip(UiText(text_id::NameToCheckTip));
    // The greying is worked out again whenever SSL or RFC 2217 is switched or the verify choice
    // changes.
    for (QCheckBox* box : {m_ssl, m_telCom})
        connect(box, &QCheckBox::toggled, this, &CAdvancedSettingsPage::ShowExclusions);
    connect(m_verifyServer, &QComboBox::currentIndexChanged, this, &CAdvancedSettingsPage::ShowExclusions);

    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {m_strictBaudrate, m_ssl, m_telCom, m_sync})
        layout->addWidget(box);
    auto* listenForm = new QFormLayout;
    listenForm->addRow(UiText(text_id::VerifyServer), m_verifyServer);
    listenForm->addRow(UiText(text_id::CaFile), m_caFile);
    listenForm->addRow(UiText(text_id::NameToCheck), m_serverName);
    listenForm->addRow(UiText(text_id::ListenAddress), m_listenAddress);
    layout->addLayout(listenForm);
    layout->addWidget(m_farEnd);
    layout->addStretch(1);
    // The new page is greyed at once, before any port is loaded.
    ShowExclusions();
}

void CAdvancedSettingsPage::LoadPort(const PortSettings& port) {
    // Set first, since ShowExclusions at the end reads the mode.
    m_mode = port.VspMode;
    {
        // Half loaded, the switches could exclude each other.
        const QSignalBlocker sslBlocker(m_ssl);
        const QSignalBlocker telComBlocker(m_telCom);
        m_ssl->setChecked(port.SSLUse);
        m_telCom->setChecked(port.TelComUse);
    }
    m_logData->setChecked(port.LogData);
    m_logSystem->setChecked(port.LogSystem);
    m_sync->setChecked(port.Sync);
    m_strictBaudrate->setChecked(port.StrictBaudrate);
    m_listenAddress->setText(QString::fromStdString(port.LocalAddr));
    const bool systemStore = port.TlsTrust == SystemTrustStore;
    // An empty trust means off, SystemTrustStore means the system store, and any other text is a
    // CA file.
    m_verifyServer->setCurrentIndex(port.TlsTrust.empty() ? VerifyOff
                                    : systemStore         ? VerifySystem
                                                          : VerifyCaFile);
    // The CA file field shows the trust only when it is a path, so a port that used the system
    // store starts with the field empty.
    m_caFile->setText(systemStore ? QString() : QString::fromStdString(port.TlsTrust));
    m_serverName->setText(QString::fromStdString(port.TlsServerName));
    m_farEndDataBits->setCurrentIndex(
        ChoiceOf(port.FarEndDataBits, IsFarEndDataBits(port.FarEndDataBits), FirstDataBits));
    m_farEndParity->setCurrentIndex(
        ChoiceOf(port.FarEndParity, IsFarEndParity(port.FarEndParity), FirstParity));
    // With the signals back on, the exclusions are applied once to the fully loaded settings.
    ShowExclusions();
}

void CAdvancedSettingsPage::ReadInto(PortSettings& record) const {
    // Every switch is stored as 1 or 0.
    record.TelComUse = m_telCom->isChecked() ? 1 : 0;
    record.SSLUse = m_ssl->isChecked() ? 1 : 0;
    record.LogData = m_logData->isChecked() ? 1 : 0;
    record.LogSystem = m_logSystem->isChecked() ? 1 : 0;
    record.Sync = m_sync->isChecked() ? 1 : 0;
    record.StrictBaudrate = m_strictBaudrate->isChecked() ? 1 : 0;
    record.LocalAddr = m_listenAddress->text().toStdString();
    // A CA file left empty is not "off": the rules refuse it as a trust that is no full path.
    const std::string caFile = m_caFile->text().toStdString();
    const int verify = m_verifyServer->currentIndex();
    // With verification off both the trust and, on the next line, the server name are written
    // empty, so a name typed while off is dropped.
    record.TlsTrust = verify == VerifySystem   ? SystemTrustStore
                      : verify == VerifyCaFile ? (caFile.empty() ? " " : caFile)
                                               : "";
    record.TlsServerName = verify == VerifyOff ? "" : m_serverName->text().toStdString();
    // Greyed without RFC 2217, the format is the converter's own.
    record.FarEndDataBits = m_telCom->isChecked() ? ValueOf(*m_farEndDataBits, FirstDataBits) : 0;
    record.FarEndParity = m_telCom->isChecked() ? ValueOf(*m_farEndParity, FirstParity) : 0;
}

void CAdvancedSettingsPage::FollowNetworkMode(PortMode mode) {
    m_mode = mode;
    ShowExclusions();
}

// Only the mode, SSL and RFC 2217 go into the record, as these are all the exclusion rules are
// asked about here.
void CAdvancedSettingsPage::ShowExclusions() {
    CVSPDataBasic settings;
    settings.VspMode = m_mode;
    settings.SSLUse = m_ssl->isChecked() ? 1 : 0;
    settings.TelComUse = m_telCom->isChecked() ? 1 : 0;
    // RFC 2217 is judged first. When it is forced off, the record is updated on the next line, so
    // SSL is never greyed because of an RFC 2217 switch just cleared.
    Exclude(*m_telCom, port_rules::TelComExcludedBy(settings), TelComTip);
    settings.TelComUse = m_telCom->isChecked() ? 1 : 0;
    Exclude(*m_ssl, port_rules::SslExcludedBy(settings), SslTip);
    // Only an RFC 2217 link can carry it.
    m_farEnd->setEnabled(m_telCom->isChecked());
    // A TCP client does not listen, so its listen address is greyed.
    m_listenAddress->setEnabled(m_mode != PortMode::TcpClient);
    // Only a TLS client checks a server.
    const bool tlsClient = m_mode == PortMode::TcpClient && m_ssl->isChecked();
    m_verifyServer->setEnabled(tlsClient);
    // The CA file is used only with the CA file choice, while the name to check applies to both
    // the system store and a CA file.
    m_caFile->setEnabled(tlsClient && m_verifyServer->currentIndex() == VerifyCaFile);
    m_serverName->setEnabled(tlsClient && m_verifyServer->currentIndex() != VerifyOff);
}

void CAdvancedSettingsPage::Exclude(QCheckBox& box, std::optional<MessageId> reason, int tipId) {
    // A greyed switch is off: it could not be switched off any more.
    if (reason && box.isChecked()) {
        // Blocked because the switch's toggled signal leads back to ShowExclusions, which calls
        // this method.
        const QSignalBlocker blocker(box);
        box.setChecked(false);
    }
    box.setEnabled(!reason);
    // The tip is the switch's own; when greyed, the shown text of the reason follows on a new
    // line.
    box.setToolTip(reason ? UiText(tipId) + "\n" + ShownText(*reason) : UiText(tipId));
}
