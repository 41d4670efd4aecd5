// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

// The string table: the text of an id from 101 to 210, and from 211 the texts this program adds, in the
// language chosen at start. Every text a window shows comes from here by id, so all three languages carry
// the same ids.
QString UiText(int id);

// The ids the table holds, in ascending order.
const std::vector<int>& UiTextIds();

// The table's English text of an id, whatever language is chosen.
QString EnglishUiText(int id);
