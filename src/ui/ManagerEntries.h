// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the option managers read of one port.
struct StoredPortEntry {
    QString portName;
    QString comment;
    int bypass = 0;
    QString bypassPortName;
    int logData = 0;
    int logSystem = 0;
    int strictBaudrate = 0;

    // The list entry: the name, then "[comment]" when there is a comment, e.g. "COM3[line printer]".
    QString EntryText() const;
};

// The managers' view of the ports: read again each time a list is filled, so a list never shows a pairing
// or switch older than the port's.
namespace manager_entries {

std::vector<StoredPortEntry> EntriesOf(const std::vector<PortSettings>& ports);

// The port name of a list entry: the text before its first "[", or the whole entry.
QString PortNameOf(const QString& entry);
// Entries in the order of their port names: shorter first, equal lengths by character code.
void SortByPortName(QStringList& entries);

inline constexpr const char* PairSeparator = "<-->";
QString PairEntry(const QString& first, const QString& second);
// The two names of a pair entry; false when the entry holds no separator.
bool SplitPairEntry(const QString& entry, QString& first, QString& second);
// One entry per pair, the smaller name first, in the order of the first names. A port whose partner name
// is empty or its own makes no entry.
QStringList PairEntries(const std::vector<StoredPortEntry>& ports);

} // namespace manager_entries
