// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRowText.h"

#include "CVSPDataEx.h"
#include "PortDevice.h"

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
    if (PortDevice* device = port.Device()) {
        view.texts[CPortListModel::SettingsColumn] = QString::fromStdString(SerialSettingsText(
            device->IsOpened(), port.StrictBaudrate, device->GetBaudRate(), device->GetParity(),
            device->GetDataBits(), device->GetStopBits(), device->GetFlowControl()));
        // The row is made again once the program is known: the list never waits for the lookup.
        if (device->IsProgramKnown())
            view.texts[CPortListModel::ProgramColumn] = QString::fromStdString(device->GetProgramName());
    }
    return view;
}
