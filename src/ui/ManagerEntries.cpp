// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManagerEntries.h"

#include "CPortListModel.h"

#include <algorithm>

QString StoredPortEntry::EntryText() const {
    if (comment.isEmpty())
        return portName;
    // PortNameOf gets the name back by cutting at the first "[".
    return portName + '[' + comment + ']';
}

namespace manager_entries {

// One entry per record, in the same order and with duplicates kept. The std::string fields are
// converted to QString field by field.
std::vector<StoredPortEntry> EntriesOf(const std::vector<PortSettings>& settings) {
    std::vector<StoredPortEntry> ports;
    for (const PortSettings& record : settings) {
        StoredPortEntry& port = ports.emplace_back();
        port.portName = QString::fromStdString(record.PortName);
        port.comment = QString::fromStdString(record.PortComments);
        port.bypass = record.Bypass;
        port.bypassPortName = QString::fromStdString(record.BypassPortName);
        port.logData = record.LogData;
        port.logSystem = record.LogSystem;
        port.strictBaudrate = record.StrictBaudrate;
    }
    return ports;
}

QString PortNameOf(const QString& entry) {
    const qsizetype bracket = entry.indexOf('[');
    return bracket < 0 ? entry : entry.left(bracket);
}

void SortByPortName(QStringList& entries) {
    // The sort is stable, so entries whose port names compare equal (for example, the same name
    // with different comments) keep their input order.
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return CPortListModel::PortNameLess(PortNameOf(a), PortNameOf(b));
    });
}

QString PairEntry(const QString& first, const QString& second) {
    return first + PairSeparator + second;
}

bool SplitPairEntry(const QString& entry, QString& first, QString& second) {
    const qsizetype at = entry.indexOf(PairSeparator);
    if (at < 0)
        return false;
    first = entry.left(at);
    // The second name starts after the whole separator. For example, "COM1<-->COM2" has the
    // separator at 4, and the text after the separator's four characters is "COM2".
    second = entry.mid(at + qsizetype(std::char_traits<char>::length(PairSeparator)));
    return true;
}

QStringList PairEntries(const std::vector<StoredPortEntry>& ports) {
    std::vector<std::pair<QString, QString>> pairs;
    for (const StoredPortEntry& port : ports) {
        // Only a bypass value of exactly 1 counts. A port with another value, no partner, or
        // itself as partner makes no pair.
        if (port.bypass != 1 || port.bypassPortName.isEmpty() || port.bypassPortName == port.portName)
            continue;
        // A port already on either side of an earlier pair is skipped. So COM1 naming COM2 and
        // COM2 naming COM1 give one entry, whichever comes first.
        const bool listed = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
            return pair.first == port.portName || pair.second == port.portName;
        });
        if (listed)
            continue;
        // Ordered here rather than skipped when the partner is the smaller name, so that a pair whose
        // partner does not name this port back is still shown, and can be removed.
        if (CPortListModel::PortNameLess(port.portName, port.bypassPortName))
            pairs.emplace_back(port.portName, port.bypassPortName);
        else
            pairs.emplace_back(port.bypassPortName, port.portName);
    }
    // The pairs are sorted by the first name only. Pairs with the same first name keep the order
    // in which they were met.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return CPortListModel::PortNameLess(a.first, b.first);
    });
    QStringList entries;
    for (const auto& [first, second] : pairs)
        entries.push_back(PairEntry(first, second));
    return entries;
}

} // namespace manager_entries
