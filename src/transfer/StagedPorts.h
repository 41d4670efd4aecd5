// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"

#include <memory>
#include <vector>

// Port records read from a backup file or a script, in file order, waiting to be created.
using StagedPorts = std::vector<std::unique_ptr<CVSPDataBasic>>;
