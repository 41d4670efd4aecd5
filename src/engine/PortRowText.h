// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortListModel.h"

class CVSPDataEx;

// Everything the port's row shows: its shown status, the settings and the program read from its virtual
// port.
PortRowView MakePortRowView(CVSPDataEx& port);
