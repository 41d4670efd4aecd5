// SPDX-License-Identifier: GPL-3.0-or-later
#include "CBasicSettingsForm.h"

#include "CTakenPortNames.h"
#include "CVSPDataBasic.h"
#include "MessageBoxes.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Five digits allow 99999, which the digit-only validator accepts; CheckPortFields rejects
// anything above HighestPortNumber.
constexpr int MaxPortDigits = 5;
constexpr int HighestPortNumber = 65535;
// Not in the string table: the same in every language, like the other range texts.
const char* const PortRangeText = "Please enter a port number from 1 to 65535.";

} // namespace

CBasicSettingsForm::CBasicSettingsForm(bool editing, const CTakenPortNames& names, QWidget* parent)
    : QWidget(parent), m_editing(editing), m_names(names), m_portBox(new QComboBox), m_comment(new QLineEdit),
      m_modes(new QButtonGroup(this)), m_host(new QLineEdit), m_hostPort(MakePortField()),
      m_localPort(MakePortField()), m_physical(new QCheckBox(UiText(text_id::UsePhysicalPort))),
      m_serverType(new QComboBox) {
    m_portBox->setObjectName("portBox");
    m_portBox->setAccessibleName(UiText(text_id::VirtualPort));
    m_comment->setAccessibleName(UiText(text_id::Comment));
    m_host->setAccessibleName(UiText(text_id::HostAddress));
    m_hostPort->setAccessibleName(UiText(text_id::HostPort));
    m_localPort->setAccessibleName(UiText(text_id::LocalPort));
    // Index 0 is IPv4 and 1 is IPv6; LoadPort and ReadInto map ServerFamily to and from exactly
    // these indices.
    m_serverType->addItems({"IPv4", "IPv6"});

    auto* form = new QFormLayout;
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(m_portBox, 1);
    portRow->addWidget(m_physical);
    form->addRow(UiText(text_id::VirtualPort), portRow);
    form->addRow(UiText(text_id::Comment), m_comment);

    auto* network = new QGroupBox(UiText(text_id::NetworkConfiguration));
    auto* networkLayout = new QVBoxLayout(network);
    auto* modeRow = new QHBoxLayout;
    // The button ids 0 to 2 are the PortMode values, and ModeButton and NetworkMode rely on that
    // when they cast between the two.
    for (int mode = 0; mode < 3; ++mode) {
        auto* button = new QRadioButton(UiText(text_id::FirstMode + mode));
        m_modes->addButton(button, mode);
        modeRow->addWidget(button);
    }
    modeRow->addStretch(1);
    networkLayout->addLayout(modeRow);
    auto* networkForm = new QFormLayout;
    networkForm->addRow(UiText(text_id::HostAddress), m_host);
    networkForm->addRow(UiText(text_id::HostPort), m_hostPort);
    auto* localRow = new QHBoxLayout;
    localRow->addWidget(m_localPort, 1);
    localRow->addWidget(m_serverType);
    networkForm->addRow(UiText(text_id::LocalPort), localRow);
    networkLayout->addLayout(networkForm);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(network);
    layout->addStretch(1);

    // A new form starts in TcpClient mode with the default network port in both port fields.
    ModeButton(PortMode::TcpClient).setChecked(true);
    m_hostPort->setText(QString::number(DefaultNetPort));
    m_localPort->setText(QString::number(DefaultNetPort));
    connect(m_modes, &QButtonGroup::idClicked, this, [this] { SetEnabledFields(); });
    // When editing, the name cannot change. When creating, the box is refilled each time it gains
    // focus and each time the physical-port switch is clicked, so names taken in the meantime drop
    // out.
    if (m_editing) {
        m_portBox->setEnabled(false);
        m_physical->setEnabled(false);
    } else {
        RefillPortBox();
        m_portBox->installEventFilter(this);
        connect(m_physical, &QCheckBox::clicked, this, &CBasicSettingsForm::RefillPortBox);
    }
    // Run once at the end so the initial mode's enabled fields are set and NetworkModeShown
    // reaches any listener already connected.
    SetEnabledFields();
}

// A digit-only field of at most MaxPortDigits characters, whose key presses this form filters to
// catch Tab.
QLineEdit* CBasicSettingsForm::MakePortField() {
    auto* field = new QLineEdit;
    field->setMaxLength(MaxPortDigits);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
    field->installEventFilter(this);
    return field;
}

// FocusIn on the port box is not consumed, so the box still takes the focus. Tab in a port field
// is consumed (true is returned), so the usual focus chain does not move, and ApplyFocusRequested
// lets the page move the focus instead. Shift+Tab arrives as Key_Backtab and passes through.
bool CBasicSettingsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_portBox && event->type() == QEvent::FocusIn)
        RefillPortBox();
    if ((watched == m_hostPort || watched == m_localPort) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        emit ApplyFocusRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QRadioButton& CBasicSettingsForm::ModeButton(PortMode mode) const {
    return *static_cast<QRadioButton*>(m_modes->button(static_cast<int>(mode)));
}

// A server uses only the local port and the server type. A client uses the host and host port but
// not the local port. The third mode enables host, host port and local port, but not the server
// type.
void CBasicSettingsForm::SetEnabledFields() {
    const PortMode mode = NetworkMode();
    m_host->setEnabled(mode != PortMode::TcpServer);
    m_hostPort->setEnabled(mode != PortMode::TcpServer);
    m_localPort->setEnabled(mode != PortMode::TcpClient);
    m_serverType->setEnabled(mode == PortMode::TcpServer);
    emit NetworkModeShown(mode);
}

void CBasicSettingsForm::RefillPortBox() {
    if (m_editing)
        return;
    // An empty box reports -1, which is clamped to 0. If the old position is past the new list's
    // end, the first item is chosen: with index 3 and two names refilled, index 0 is selected.
    const int remembered = std::max(m_portBox->currentIndex(), 0);
    m_portBox->clear();
    for (const std::string& name : m_names.PortBoxNames(m_physical->isChecked()))
        m_portBox->addItem(QString::fromStdString(name));
    m_portBox->setCurrentIndex(remembered < m_portBox->count() ? remembered : 0);
}

CBasicSettingsForm::Values CBasicSettingsForm::TakeValues() const {
    // The order follows the fields of Values: comment, mode, serverType, host, hostPort,
    // portBoxIndex, localPort.
    return {m_comment->text(),  NetworkMode(),      m_serverType->currentIndex(),
            m_host->text(),     m_hostPort->text(), m_portBox->currentIndex(),
            m_localPort->text()};
}

void CBasicSettingsForm::ShowValues(const Values& values) {
    m_comment->setText(values.comment);
    // An out-of-range mode finds no button (null), and the checked mode then stays as it was.
    if (QAbstractButton* mode = m_modes->button(static_cast<int>(values.mode)))
        mode->setChecked(true);
    m_serverType->setCurrentIndex(values.serverType);
    m_host->setText(values.host);
    m_hostPort->setText(values.hostPort);
    // An index outside the current box is ignored; in particular, an empty box keeps no selection.
    if (values.portBoxIndex >= 0 && values.portBoxIndex < m_portBox->count())
        m_portBox->setCurrentIndex(values.portBoxIndex);
    m_localPort->setText(values.localPort);
    SetEnabledFields();
}

// Checks the host-port field and then the local-port field, stopping at the first bad one. Empty
// text fails toInt, so "", "0" and "70000" are all rejected.
bool CBasicSettingsForm::CheckPortFields() {
    for (QLineEdit* field : {m_hostPort, m_localPort}) {
        // A field the mode does not use keeps what it holds, such as the 0 a client's local port may have.
        if (!field->isEnabled())
            continue;
        bool number = false;
        const int value = field->text().toInt(&number);
        // toInt only gives the range check a number; the range 1 to 65535 itself is checked here.
        if (!number || value < 1 || value > HighestPortNumber) {
            ShowBox(this, BoxKind::Error, PortRangeText);
            field->setFocus();
            field->selectAll();
            return false;
        }
    }
    return true;
}

// The box then holds only this port's name, at index 0, matching the portBoxIndex passed on.
void CBasicSettingsForm::LoadPort(const PortSettings& port) {
    m_portBox->clear();
    m_portBox->addItem(QString::fromStdString(port.PortName));
    m_portBox->setCurrentIndex(0);
    ShowValues({QString::fromStdString(port.PortComments), port.VspMode,
                port.TcpServerType == ServerFamily::IPv6 ? 1 : 0, QString::fromStdString(port.PeerName),
                QString::number(port.PeerPort), 0, QString::number(port.LocalPort)});
}

void CBasicSettingsForm::Clear() {
    m_portBox->clear();
    // Default Values: TcpClient mode, empty texts and index 0, which the now-empty box ignores.
    ShowValues({});
}

void CBasicSettingsForm::ReadInto(PortSettings& record) const {
    record.PortName = PortName().toStdString();
    record.PortComments = m_comment->text().toStdString();
    record.VspMode = NetworkMode();
    record.TcpServerType = m_serverType->currentIndex() == 1 ? ServerFamily::IPv6 : ServerFamily::IPv4;
    // In server mode the record keeps whatever peer name and port it already had.
    if (record.VspMode != PortMode::TcpServer) {
        record.PeerName = m_host->text().toStdString();
        record.PeerPort = m_hostPort->text().toInt();
    }
    // Read in every mode; empty text converts to 0.
    record.LocalPort = m_localPort->text().toInt();
}

QString CBasicSettingsForm::PortName() const {
    return m_portBox->currentIndex() < 0 ? QString() : m_portBox->currentText();
}

// No checked button gives -1, which is clamped to 0, the mode of the first button.
PortMode CBasicSettingsForm::NetworkMode() const {
    return static_cast<PortMode>(std::max(m_modes->checkedId(), 0));
}

QString CBasicSettingsForm::Host() const {
    return m_host->text();
}

void CBasicSettingsForm::SetComment(const QString& comment) {
    m_comment->setText(comment);
}
