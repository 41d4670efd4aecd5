// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataList.h"

#include "PortNameRules.h"

#include <algorithm>

CVSPDataList::~CVSPDataList() {
    // Destruction goes through DestroyAll, so records are destroyed after the lock is released.
    DestroyAll();
}

int CVSPDataList::AllocateId() {
    std::lock_guard guard(m_lock);
    // Linear scan from the lowest slot: with the first two ids taken, the result is FirstVspId +
    // 2.
    for (int index = 0; index < VspIdCount; ++index) {
        if (!m_idInUse[index]) {
            m_idInUse[index] = true;
            return FirstVspId + index;
        }
    }
    return -1;
}

void CVSPDataList::ReleaseId(int id) {
    std::lock_guard guard(m_lock);
    // Ids outside FirstVspId..LastVspId are ignored, and releasing an id that is already free
    // changes nothing.
    if (id >= FirstVspId && id <= LastVspId)
        m_idInUse[id - FirstVspId] = false;
}

void CVSPDataList::Register(std::unique_ptr<CVSPDataBasic> record) {
    if (!record)
        return;
    std::unique_ptr<CVSPDataBasic> replaced;
    {
        std::lock_guard guard(m_lock);
        // operator[] creates an empty slot for a new id. Register does not mark the id in
        // m_idInUse; only AllocateId does that.
        std::unique_ptr<CVSPDataBasic>& slot = m_ports[record->VspId];
        if (slot)
            replaced = std::move(slot);
        slot = std::move(record);
    }
    // Destroyed outside the lock: a record's destructor may close sockets and logs.
}

CVSPDataBasic* CVSPDataList::Lookup(int id) const {
    std::lock_guard guard(m_lock);
    auto found = m_ports.find(id);
    // The list keeps ownership: the pointer stays valid until Unregister, a replacing Register or
    // DestroyAll.
    return found == m_ports.end() ? nullptr : found->second.get();
}

std::unique_ptr<CVSPDataBasic> CVSPDataList::Unregister(int id) {
    std::lock_guard guard(m_lock);
    auto found = m_ports.find(id);
    if (found == m_ports.end())
        return nullptr;
    // The id stays marked in use; only ReleaseId frees it.
    std::unique_ptr<CVSPDataBasic> record = std::move(found->second);
    m_ports.erase(found);
    return record;
}

CVSPDataBasic* CVSPDataList::FindByPortName(const std::string& name) const {
    std::lock_guard guard(m_lock);
    for (const auto& [id, record] : m_ports) {
        // The map is iterated in id order, so with two records of the same name, the lower id is
        // returned.
        if (port_name::Same(record->PortName, name))
            return record.get();
    }
    return nullptr;
}

void CVSPDataList::DestroyAll() {
    std::map<int, std::unique_ptr<CVSPDataBasic>> destroyed;
    {
        std::lock_guard guard(m_lock);
        // Swapping under the lock empties the table at once; the records are destroyed when
        // destroyed leaves scope, after the lock is released.
        destroyed.swap(m_ports);
        m_idInUse.fill(false);
    }
}

std::vector<CVSPDataBasic*> CVSPDataList::Records() const {
    std::lock_guard guard(m_lock);
    std::vector<CVSPDataBasic*> records;
    records.reserve(m_ports.size());
    // A snapshot of raw pointers: records added or removed after the lock is released are not
    // reflected in it.
    for (const auto& [id, record] : m_ports)
        records.push_back(record.get());
    return records;
}
