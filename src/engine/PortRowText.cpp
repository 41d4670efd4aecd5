// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRowText.h"

#include "CVSPDataEx.h"
#include "PortView.h"

#include <QString>

PortRowView MakePortRowView(const PortView& port) {
    const PortStatus& status = port.status;
    PortRowView view;
    // Columns are set by index into texts. A column not set here stays as the view was made.
    view.texts[CPortListModel::PortColumn] = QString::fromStdString(port.settings.PortName);
    view.linkLabel = status.label;
    view.linkDetail = QString::fromStdString(status.detail);
    view.texts[CPortListModel::LinkColumn] = QString::fromStdString(LinkText(status));
    view.texts[CPortListModel::CommentColumn] = QString::fromStdString(port.settings.PortComments);
    view.portImage = status.portImage;
    view.linkImage = status.linkImage;
    // While no line settings are known, the settings column stays as made. Otherwise the emulation
    // mark is put in front when the port has baud emulation on.
    if (!port.lineSettings.empty())
        view.texts[CPortListModel::SettingsColumn] =
            QString::fromStdString((port.settings.StrictBaudrate ? EmulationMark : "") + port.lineSettings);
    view.texts[CPortListModel::ProgramColumn] = QString::fromStdString(port.program);
    return view;
}

PortRowView MakePortRowView(CVSPDataEx& port) {
    // Goes through PortViewOf, so a live port and a port view are drawn by the same code.
    return MakePortRowView(PortViewOf(port));
}
