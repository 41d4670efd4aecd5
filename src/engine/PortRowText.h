// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortListModel.h"

struct PortView;
class CVSPDataEx;

// Everything the port's row shows: its shown status, the settings and the application holding it.
PortRowView MakePortRowView(const PortView& port);
PortRowView MakePortRowView(CVSPDataEx& port);
