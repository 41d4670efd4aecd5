// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortListModel.h"

#include <string>

class CVSPDataBasic;
class CVSPDataEx;

// The network state column for the port's SockState, mode and addresses: the label and what follows it.
struct LinkStateParts {
    LinkLabel label = LinkLabel::None;
    std::string detail;
};
LinkStateParts LinkStateOf(const CVSPDataBasic& port);
// The column's English text, the label's followed by the detail.
std::string LinkStateText(const CVSPDataBasic& port);
// Image of column 0: 0 closed, 1 not bound, 2 opened, 3 stopped, 4 bypass port.
int PortStateImage(const CVSPDataBasic& port);
// Image of column 2: 0 idle, 1 error, 2 data flowing, 3 stopped.
int LinkStateImage(const CVSPDataBasic& port);
// Everything the port's row shows, the settings and the program read from its virtual port.
PortRowView MakePortRowView(CVSPDataEx& port);
