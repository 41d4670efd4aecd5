// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataList.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// A record with only its id and port name set, which is all the list looks up by.
std::unique_ptr<CVSPDataBasic> Record(int id, const std::string& portName) {
    auto record = std::make_unique<CVSPDataBasic>();
    record->VspId = id;
    record->PortName = portName;
    return record;
}

// A runtime record of its own kind, as the engine registers, that reports its destruction.
class CountedRecord : public CVSPDataBasic {
public:
    // The counter is held by reference, so it must outlive the record. The destructor is an
    // override, so destroying the record through a CVSPDataBasic pointer still counts.
    explicit CountedRecord(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedRecord() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// VspIdCount calls hand out 4096 distinct ids within FirstVspId..LastVspId, and one more call
// returns -1. Releasing 8100 frees exactly that id, while the out-of-range 7999 frees nothing, so
// only one further id can be had.
TEST(VSPDataList, HandsOutEachOfTheFourThousandNinetySixIdsOnce) {
    CVSPDataList list;
    std::set<int> ids;
    for (int i = 0; i < VspIdCount; ++i) {
        int id = list.AllocateId();
        EXPECT_GE(id, FirstVspId);
        EXPECT_LE(id, LastVspId);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 4096u);
    EXPECT_EQ(list.AllocateId(), -1);

    list.ReleaseId(8100);
    list.ReleaseId(7999); // outside the range: ignored
    EXPECT_EQ(list.AllocateId(), 8100);
    EXPECT_EQ(list.AllocateId(), -1);
}

// Names match ignoring case but only as whole names: COM1 finds neither COM12 nor COM3, and COM123
// finds nothing. An id that was never registered looks up to null.
TEST(VSPDataList, FindsPortsByNameIgnoringCase) {
    CVSPDataList list;
    list.Register(Record(8000, "COM3"));
    list.Register(Record(8001, "COM12"));
    ASSERT_NE(list.FindByPortName("com12"), nullptr);
    EXPECT_EQ(list.FindByPortName("com12")->VspId, 8001);
    EXPECT_EQ(list.FindByPortName("Com3")->VspId, 8000);
    EXPECT_EQ(list.FindByPortName("COM1"), nullptr);
    EXPECT_EQ(list.FindByPortName("COM123"), nullptr);
    EXPECT_EQ(list.Lookup(8001)->PortName, "COM12");
    EXPECT_EQ(list.Lookup(8002), nullptr);
}

TEST(VSPDataList, UnregisterGivesTheRecordBack) {
    CVSPDataList list;
    list.Register(Record(8000, "COM3"));
    list.Register(Record(8001, "COM4"));
    CVSPDataBasic* first = list.Lookup(8000);
    CVSPDataBasic* second = list.Lookup(8001);

    // Unregister hands back ownership of the very object that was registered, leaves the other
    // record in place, and returns null for an id already removed.
    std::unique_ptr<CVSPDataBasic> removed = list.Unregister(8000);
    ASSERT_EQ(removed.get(), first);
    EXPECT_EQ(list.Lookup(8000), nullptr);
    EXPECT_EQ(list.Records(), std::vector<CVSPDataBasic*>{second});
    EXPECT_EQ(list.Unregister(8000), nullptr);
}

TEST(VSPDataList, DerivedRecordsAreDestroyedWhenReplacedAndByDestroyAll) {
    int destroyed = 0;
    CVSPDataList list;
    // Registering a second record with id 8000 destroys the first one, so one record is destroyed
    // and two remain.
    for (int id : {8000, 8001, 8000}) {
        auto record = std::make_unique<CountedRecord>(destroyed);
        record->VspId = id;
        list.Register(std::move(record));
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.Records().size(), 2u);
    list.AllocateId();

    // DestroyAll destroys the two remaining records, bringing the count to 3, and empties the
    // list. It also frees the id taken just before, so the next AllocateId starts again at
    // FirstVspId.
    list.DestroyAll();
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(list.Records().empty());
    EXPECT_EQ(list.AllocateId(), FirstVspId);
}

} // namespace
