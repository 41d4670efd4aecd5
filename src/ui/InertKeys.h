// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Enter, Return and Escape that reach `widget` (pressed on it or passed up by a child that did not take
// them) end there: on a page or a window without buttons they would otherwise apply something or close it
// behind the user's back.
void MakeEnterAndEscapeInert(QWidget& widget);
