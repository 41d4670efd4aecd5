/*
 * Shows four of a port's option switches as check boxes stacked at the top and carries two more in
 * hidden boxes. LoadPort ticks each box from its field of the port record, and ReadInto writes
 * each box back as 1 or 0. The hidden pair therefore passes through a load and a read unchanged.
 */
#include "COptionDlg.h"

#include "CVSPDataBasic.h"
#include "UiText.h"

#include <QCheckBox>
#include <QVBoxLayout>

// Buttons show the table's doubled ampersand in 194 as one ampersand, as the text means.
COptionDlg::COptionDlg(QWidget* parent)
    : QWidget(parent), m_strictBaudrate(new QCheckBox(UiText(193))), m_ssl(new QCheckBox(UiText(136))),
      m_telCom(new QCheckBox(UiText(137))), m_sync(new QCheckBox(UiText(194))),
      m_logData(new QCheckBox(this)), m_logSystem(new QCheckBox(this)) {
    m_logData->hide();
    m_logSystem->hide();
    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {m_strictBaudrate, m_ssl, m_telCom, m_sync})
        layout->addWidget(box);
    layout->addStretch(1);
}

void COptionDlg::LoadPort(const CVSPDataBasic& port) {
    // Only the value 1 ticks a box. Any other value unticks it and is read back as 0.
    m_ssl->setChecked(port.SSLUse == 1);
    m_telCom->setChecked(port.TelComUse == 1);
    m_logData->setChecked(port.LogData == 1);
    m_logSystem->setChecked(port.LogSystem == 1);
    m_sync->setChecked(port.Sync == 1);
    m_strictBaudrate->setChecked(port.StrictBaudrate == 1);
}

void COptionDlg::ReadInto(CVSPDataBasic& record) const {
    record.TelComUse = m_telCom->isChecked() ? 1 : 0;
    record.SSLUse = m_ssl->isChecked() ? 1 : 0;
    record.LogData = m_logData->isChecked() ? 1 : 0;
    record.LogSystem = m_logSystem->isChecked() ? 1 : 0;
    record.Sync = m_sync->isChecked() ? 1 : 0;
    record.StrictBaudrate = m_strictBaudrate->isChecked() ? 1 : 0;
}
