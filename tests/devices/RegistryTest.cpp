/*
 * Checks the slot registry on its own, with hand-made records instead of a board scan. Slot builds
 * a record, the fixture holds the registry open, and the tests insert, search, walk and remove.
 * Two views of the same slots run through them: GetCount and GetAt see every occupied slot, while
 * the listing walk and searches with flag 0 pass over slots without the version bit. Insert takes
 * the lowest free position, so positions are predictable and compared as plain numbers. The last
 * two tests cover the record and the memory block by themselves.
 */
#include "devices/QxDevices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns a confirmed record; a fresh one starts with Unset 1 and would fall to
// DeleteDevicesUnset. Free stays 1 here, since Insert is what marks the slot occupied.
CBoardInfo Slot(const char* path, bool listed = true) {
    CBoardInfo rec;
    EXPECT_TRUE(rec.SetHwId(path));
    rec.Unset = 0;
    rec.SlotFlags = listed ? QX_SLOT_VERSION : 0;
    return rec;
}

// A registry opened for the test's accesses, as every user brackets them.
class Registry : public testing::Test {
protected:
    void SetUp() override { reg.OpenMMF(0); }
    void TearDown() override { reg.CloseMMF(); }

    std::string PathAt(int position) {
        CBoardInfo* slot = nullptr;
        return reg.GetAt(position, &slot) != 0 ? std::string(slot->HwId) : std::string("<free>");
    }

    CQXDevices reg;
};

TEST_F(Registry, StartsEmpty) {
    EXPECT_EQ(reg.GetCount(), 0);
    EXPECT_EQ(reg.GetFreeCount(), 0);
    EXPECT_EQ(reg.GetStartPosition(), -1);
    EXPECT_EQ(reg.FindFirstPosition(), -1);
    EXPECT_EQ(reg.FindNextFreePosition(), 0);
    EXPECT_EQ(reg.ResetDeleteDevice(), 1);
}

TEST_F(Registry, FreeSlotsAnswerNothing) {
    ASSERT_EQ(reg.Insert(Slot("/dev/qxldvs0")), 0);
    // Positions 1 and 99 are valid but free, the others lie outside 0 to 99; the answer is the
    // same.
    for (int position : {1, 99, -1, 100, 1000}) {
        CBoardInfo* slot = reinterpret_cast<CBoardInfo*>(&position); // must be overwritten with null
        EXPECT_EQ(reg.GetAt(position, &slot), 0) << position;
        EXPECT_EQ(slot, nullptr) << position;
        // GetNextAccos can move the position it is given, so the loop value is kept apart for the
        // comparison.
        int walk = position;
        slot = reinterpret_cast<CBoardInfo*>(&walk);
        EXPECT_EQ(reg.GetNextAccos(walk, &slot), 0) << position;
        EXPECT_EQ(slot, nullptr) << position;
        EXPECT_EQ(walk, position) << "an invalid position is left as it was";
        EXPECT_EQ(reg.SetAt(position, Slot("/dev/qxldvs9")), 0) << position;
    }
    EXPECT_EQ(reg.GetCount(), 1);
}

TEST_F(Registry, InsertTakesLowestFreeSlotAndReusesRemovedOnes) {
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs0")), 0);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs1")), 1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs2")), 2);
    EXPECT_EQ(reg.GetCount(), 3);

    int position = 1;
    reg.RemovePosition(position);
    EXPECT_EQ(reg.GetCount(), 2);
    EXPECT_EQ(PathAt(1), "<free>");
    reg.RemovePosition(position); // a free slot: nothing changes
    EXPECT_EQ(reg.GetCount(), 2);

    // Position 1 is the lowest gap; with it filled the next insert goes to 3.
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs3")), 1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs4")), 3);
    position = 0;
    reg.RemovePosition(position);
    EXPECT_EQ(reg.GetStartPosition(), 1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs5")), 0);
    EXPECT_EQ(reg.GetStartPosition(), 0);
    EXPECT_EQ(PathAt(0) + PathAt(1) + PathAt(2) + PathAt(3),
              "/dev/qxldvs5/dev/qxldvs3/dev/qxldvs2/dev/qxldvs4");

    CBoardInfo* slot = nullptr;
    ASSERT_EQ(reg.GetAt(0, &slot), 1);
    EXPECT_EQ(slot->Free, 0);
}

TEST_F(Registry, RemovedSlotIsEmptied) {
    CBoardInfo rec = Slot("/dev/qxldvs0");
    rec.InUse = 1;
    rec.OwnerId = 77;
    rec.NumOfInstances = 2;
    rec.OwnInstance = 1;
    rec.DeviceInfo.DeviceType = 48;
    int position = reg.Insert(rec);
    ASSERT_EQ(position, 0);
    reg.RemovePosition(position);
    // The next occupant leaves the fields checked below at their fresh values, so anything else
    // read there stems from the removed board.
    ASSERT_EQ(reg.Insert(Slot("/dev/qxldvs1", false)), 0);
    CBoardInfo* slot = nullptr;
    ASSERT_EQ(reg.GetAt(0, &slot), 1);
    EXPECT_EQ(slot->InUse, 0) << "nothing of the removed board may leak into the next occupant";
    EXPECT_EQ(slot->OwnerId, 0u);
    EXPECT_EQ(slot->NumOfInstances, 0);
    EXPECT_EQ(slot->DeviceInfo.DeviceType, 0);
}

TEST_F(Registry, ListingWalksOnlySlotsWithTheVersionBit) {
    reg.Insert(Slot("/dev/qxldvsA", false));
    reg.Insert(Slot("/dev/qxldvsB"));
    reg.Insert(Slot("/dev/qxldvsC", false));
    reg.Insert(Slot("/dev/qxldvsD"));
    std::string walked;
    // Slots A to D lie at 0 to 3, and B and D are listed. Each step returns the slot at position
    // and moves on: 1 gives B and 3, 3 gives D and -1, and the call with -1 ends the loop.
    int position = reg.GetStartPosition();
    EXPECT_EQ(position, 1);
    CBoardInfo* slot = nullptr;
    while (reg.GetNextAccos(position, &slot) != 0)
        walked += std::string(slot->HwId) + ";";
    EXPECT_EQ(walked, "/dev/qxldvsB;/dev/qxldvsD;");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(reg.FindNextPosition(3), -1);
    EXPECT_EQ(reg.FindNextPosition(99), -1);
    EXPECT_EQ(reg.GetCount(), 4) << "unlisted slots are occupied all the same";
}

TEST_F(Registry, FindIgnoresCaseAndHonoursTheVersionBitUnlessAsked) {
    CBoardInfo hidden = Slot("/dev/qxldvsA", false);
    // OwnInstance is position plus 1 in these three records, so a copied key tells which slot it
    // came from.
    hidden.OwnInstance = 1;
    CBoardInfo listed = Slot("/dev/qxldvsA");
    listed.OwnInstance = 2;
    CBoardInfo other = Slot("/dev/qxldvsB");
    other.OwnInstance = 3;
    reg.Insert(hidden);
    reg.Insert(listed);
    reg.Insert(other);

    struct Case {
        const char* path;
        int flag;
        int position;
    };
    // Flag 0 skips the unlisted slot 0 and finds its listed twin at 1; flag 1 takes slot 0. The
    // last two paths show that the whole name has to match, not just its beginning.
    const Case cases[] = {
        {"/dev/qxldvsA", 0, 1},  {"/DEV/QXLDVSA", 0, 1}, {"/dev/qxldvsa", 1, 0},   {"/dev/qxldvsb", 0, 2},
        {"/dev/qxldvsC", 1, -1}, {"/dev/qxldvs", 1, -1}, {"/dev/qxldvsA0", 1, -1},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because a match overwrites it.
        CBoardInfo key = Slot(c.path);
        EXPECT_EQ(reg.Find(key, c.flag), c.position) << c.path << " flag " << c.flag;
        if (c.position >= 0)
            EXPECT_EQ(key.OwnInstance, c.position + 1) << "the slot is copied into the key";
        else
            EXPECT_STREQ(key.HwId, c.path) << "no match leaves the key as it was";
    }

    CBoardInfo key = Slot("/dev/qxldvsa");
    // Continues behind the given position; slot 2 has another path, so nothing follows 1.
    EXPECT_EQ(reg.FindNext(0, key, 1), 1);
    EXPECT_EQ(reg.FindNext(1, key, 1), -1);
    EXPECT_EQ(reg.CheckDvsVersion(0, 0), 0);
    EXPECT_EQ(reg.CheckDvsVersion(0, 1), 1);
    EXPECT_EQ(reg.CheckDvsVersion(1, 0), 1);
}

TEST_F(Registry, SearchOnPartOfTheName) {
    reg.Insert(Slot("PCI#VEN_1234#qxldvs0"));
    reg.Insert(Slot("PCI#VEN_1234#qxldvs1", false));
    reg.Insert(Slot("PCI#VEN_1234#qxldvs2"));
    // A writable array is needed because the search changes the pattern. It matches a part of the
    // name, ignoring case.
    char pattern[] = "ven_1234\\QXLDVS";
    EXPECT_EQ(reg.FindOnHwID(pattern, 0), 0);
    EXPECT_STREQ(pattern, "ven_1234#QXLDVS") << "backslashes are replaced in place";
    // No position is passed: the last match is remembered between calls, so FindOnHwID has to
    // start each series.
    EXPECT_EQ(reg.FindNextOnHwID(pattern, 0), 2);
    EXPECT_EQ(reg.FindNextOnHwID(pattern, 0), -1);
    EXPECT_EQ(reg.FindOnHwID(pattern, 1), 0);
    EXPECT_EQ(reg.FindNextOnHwID(pattern, 1), 1);
    char absent[] = "qxldvs3";
    EXPECT_EQ(reg.FindOnHwID(absent, 1), -1);
}

TEST_F(Registry, SetAtOverwritesAnOccupiedSlotAndKeepsItOccupied) {
    ASSERT_EQ(reg.Insert(Slot("/dev/qxldvs0")), 0);
    CBoardInfo rec = Slot("/dev/qxldvs7");
    rec.OwnInstance = 4;
    rec.Free = 1; // a fresh record says free; SetAt must not empty the slot behind the counts' back
    EXPECT_EQ(reg.SetAt(0, rec), 1);
    CBoardInfo* slot = nullptr;
    ASSERT_EQ(reg.GetAt(0, &slot), 1);
    EXPECT_STREQ(slot->HwId, "/dev/qxldvs7");
    EXPECT_EQ(slot->OwnInstance, 4);
    EXPECT_EQ(reg.GetCount(), 1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs8")), 1);
}

TEST_F(Registry, FreeCountLeavesOutBoardsInUseAndFailed) {
    for (const char* path : {"/dev/qxldvs0", "/dev/qxldvs1", "/dev/qxldvs2", "/dev/qxldvs3"})
        reg.Insert(Slot(path));
    CBoardInfo* slot = nullptr;
    reg.GetAt(1, &slot);
    // GetAt hands out the slot itself, so the marks are set in the registry; 4 occupied less one
    // in use and one failed leaves 2.
    slot->InUse = 1;
    reg.GetAt(2, &slot);
    slot->Failed = 1;
    EXPECT_EQ(reg.GetCount(), 4);
    EXPECT_EQ(reg.GetFreeCount(), 2);
}

TEST_F(Registry, RefreshCleanUpRemovesUnconfirmedAndFailedSlots) {
    for (const char* path : {"/dev/qxldvs0", "/dev/qxldvs1", "/dev/qxldvs2"})
        reg.Insert(Slot(path));
    CBoardInfo* slot = nullptr;
    reg.GetAt(0, &slot);
    slot->Failed = 1;
    // Slot made the three records confirmed; this turns them to unconfirmed. Slot 0 then goes as
    // failed, 2 is confirmed by hand, and 1 goes as unconfirmed.
    reg.ResetDeleteDevice();
    reg.DeleteFailDevices();
    EXPECT_EQ(PathAt(0), "<free>");
    reg.GetAt(2, &slot);
    slot->Unset = 0; // confirmed by the scan
    reg.DeleteDevicesUnset();
    EXPECT_EQ(reg.GetCount(), 1);
    EXPECT_EQ(PathAt(2), "/dev/qxldvs2");
    EXPECT_EQ(reg.GetStartPosition(), 2);
}

TEST_F(Registry, EndedProcessesReleaseTheirBoards) {
    reg.Insert(Slot("/dev/qxldvs0"));
    reg.Insert(Slot("/dev/qxldvs1"));
    CBoardInfo* slot = nullptr;
    reg.GetAt(1, &slot);
    slot->InUse = 1;
    slot->OwnerId = 4242;
    slot->UserInstance = 1;
    EXPECT_EQ(reg.GetFreeCount(), 1);
    reg.DeleteDevicesProcessEnded();
    // The slot is released, not removed, so the pointer still refers to the same board.
    EXPECT_EQ(slot->InUse, 0);
    EXPECT_EQ(slot->OwnerId, 0u);
    EXPECT_EQ(reg.GetFreeCount(), 2);
}

TEST_F(Registry, FullRegistryDropsFurtherInserts) {
    for (int i = 0; i < QX_REGISTRY_SLOTS; i++)
        ASSERT_EQ(reg.Insert(Slot(("/dev/qxldvs" + std::to_string(i)).c_str())), i);
    EXPECT_EQ(reg.FindNextFreePosition(), -1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvsX")), -1);
    EXPECT_EQ(reg.GetCount(), QX_REGISTRY_SLOTS);
    CBoardInfo key = Slot("/dev/qxldvsX");
    EXPECT_EQ(reg.Find(key, 1), -1);

    // A gap in the middle is enough for one more insert; the one after it fails again and the last
    // slot is untouched.
    int position = 42;
    reg.RemovePosition(position);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvsY")), 42);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvsZ")), -1);
    EXPECT_EQ(PathAt(99), "/dev/qxldvs99");
}

TEST_F(Registry, RemoveAllEmptiesAPopulatedRegistryOnly) {
    EXPECT_EQ(reg.RemoveAll(), 0);
    reg.Insert(Slot("/dev/qxldvs0"));
    reg.Insert(Slot("/dev/qxldvs1"));
    EXPECT_EQ(reg.RemoveAll(), 1);
    EXPECT_EQ(reg.GetCount(), 0);
    EXPECT_EQ(reg.GetStartPosition(), -1);
    EXPECT_EQ(reg.Insert(Slot("/dev/qxldvs2")), 0);
}

TEST(BoardInfo, FreshAndCopied) {
    CBoardInfo fresh;
    EXPECT_STREQ(fresh.HwId, "");
    EXPECT_EQ(fresh.Unset, 1);
    EXPECT_EQ(fresh.Free, 1);
    EXPECT_EQ(fresh.InUse | fresh.Failed, 0);
    EXPECT_EQ(fresh.OwnerId, 0u);
    EXPECT_EQ(fresh.NumOfInstances | fresh.OwnInstance | fresh.UserInstance | fresh.SlotFlags, 0);

    CBoardInfo rec = Slot("/dev/qxldvs3");
    rec.DeviceInfo.SerialNumber = 123456789012345;
    rec.OwnerId = 9;
    rec.UserInstance = 2;
    rec.SlotFlags = 0x8008;
    fresh = rec;
    EXPECT_STREQ(fresh.HwId, "/dev/qxldvs3");
    EXPECT_EQ(fresh.DeviceInfo.SerialNumber, 123456789012345);
    EXPECT_EQ(fresh.OwnerId, 9u);
    EXPECT_EQ(fresh.UserInstance, 2);
    EXPECT_EQ(fresh.SlotFlags, 0x8008) << "bits other than the version bit are kept";
    EXPECT_EQ(fresh.Unset, 0);

    // As many characters as the field has bytes, which leaves no room for the terminating zero;
    // one character less fits exactly.
    const std::string tooLong(QX_HWID_SIZE, 'q');
    EXPECT_FALSE(fresh.SetHwId(tooLong.c_str()));
    EXPECT_TRUE(fresh.SetHwId(tooLong.substr(1).c_str()));
    EXPECT_EQ(strlen(fresh.HwId), static_cast<size_t>(QX_HWID_SIZE - 1));
}

TEST(MemMapFile, ReservesOnceAndStaysValidWhenClosed) {
    CMemMapFile block;
    // Before a reservation there is no memory to open, nor an existing block to attach to.
    EXPECT_EQ(block.Open(0), nullptr);
    EXPECT_EQ(block.MapExistingMemory(QX_REGISTRY_BLOCK_NAME, 64, 0), 0);
    EXPECT_EQ(block.MapMemory(QX_REGISTRY_BLOCK_NAME, 64, 0), 1);
    EXPECT_EQ(block.MapMemory(QX_REGISTRY_BLOCK_NAME, 64, 0), 0) << "a block exists already";
    void* p = block.Open(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(block.IsOpen(), 1);
    // Fills the block so that the checks after Close prove that address and contents outlast it,
    // down to the last byte at 63.
    memset(p, 0x5A, 64);
    EXPECT_EQ(block.Close(), 0);
    EXPECT_EQ(block.IsOpen(), 0);
    EXPECT_EQ(block.Open(0), p);
    EXPECT_EQ(static_cast<unsigned char*>(p)[63], 0x5A);
}

} // namespace
