// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRowText.h"

#include "CVSPDataEx.h"
#include "CVsportax1.h"

#include <QString>

PortRowView MakePortRowView(CVSPDataEx& port) {
    const PortStatus& status = port.ShownStatus();
    PortRowView view;
    view.texts[CPortListModel::PortColumn] = QString::fromStdString(port.PortName);
    view.linkLabel = status.label;
    view.linkDetail = QString::fromStdString(status.detail);
    view.texts[CPortListModel::LinkColumn] = QString::fromStdString(LinkText(status));
    view.texts[CPortListModel::CommentColumn] = QString::fromStdString(port.PortComments);
    view.portImage = status.portImage;
    view.linkImage = status.linkImage;
    if (CVsportax1* control = port.Control()) {
        view.texts[CPortListModel::SettingsColumn] = QString::fromStdString(SerialSettingsText(
            control->IsOpened() == 1, port.StrictBaudrate, control->GetBaudRate(), control->GetParity(),
            control->GetDataBits(), control->GetStopBits(), control->GetFlowReplace()));
        // The row is made again once the program is known: the list never waits for the lookup.
        if (control->IsProgramKnown() == 1)
            view.texts[CPortListModel::ProgramColumn] = QString::fromStdString(control->GetProgramName());
    }
    return view;
}
