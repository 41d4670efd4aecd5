// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiSocketTarget.h"

#include <QString>

// Why the Tolvex of the target (the system service) cannot be reached, in the interface language: the user
// is not in the group whose folder holds the socket (and how an administrator adds them), it does not run,
// or what the checks of the target found. Empty when a Tolvex answers there.
QString SystemServiceRefusal(const ApiSocketTarget& target);
