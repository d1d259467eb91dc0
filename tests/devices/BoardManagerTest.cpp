/*
 * Checks how simulated device nodes become registry slots, how slots are marked as used, and how
 * board objects are shared and deleted. A test adds nodes by product id and refreshes, which fills
 * the list with one slot per listed sub-device. It then addresses a slot by handle, meaning path
 * plus position, or by path alone, and the two forms differ in matching and in some failure
 * answers. The manager is a single instance for the process, so marks and open boards would reach
 * the next test if the teardown did not release the boards, empty the farm and refresh.
 */
#include "DeviceFarm.h"

#include "board/QXBoard.h"
#include "board/QXDemoBoard.h"
#include "board/QXEeprom.h"
#include "devices/QxBoardManager.h"
#include "devices/QxDevices.h"
#include "system/SysFunc.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The process-wide manager and registry on a farm of the test's own.
class BoardManager : public DeviceFarm {
protected:
    // The base class goes first because the refresh needs the farm in place. Refreshing here
    // starts the test from a list that reflects an empty farm.
    void SetUp() override {
        DeviceFarm::SetUp();
        Refresh();
    }
    void TearDown() override {
        // Boards go while their nodes still exist, because letting go of a node leaves a marker in
        // its EEPROM.
        Manager().ReleaseAll();
        // The boards go first, so the refresh leaves the registry empty without looking anywhere else.
        for (const auto& entry : std::filesystem::directory_iterator(farm))
            std::filesystem::remove_all(entry.path());
        Refresh();
        // A slot that survived the refresh would shift the positions the next test counts on, so
        // it is reported here, in the test that left it behind.
        EXPECT_EQ(list.GetListSize(), 0);
        DeviceFarm::TearDown();
    }

    static CQxBoardManager& Manager() { return CQxBoardManager::Instance(); }
    void Refresh() { Manager().GetDeviceList(list); }

    // The handles of the listed slots of node, in position order.
    std::vector<_SBoardOpenParams> HandlesOf(const std::string& node) {
        // The walk rewrites h at each step, so matches are pushed as copies. A copy holds the path
        // pointer, not the text, while the comparison with node is by content.
        std::vector<_SBoardOpenParams> handles;
        _SBoardOpenParams h{};
        for (int more = list.GetFirstBoard(&h); more != 0; more = list.GetNextBoard(&h)) {
            if (node == h.pDevicePath)
                handles.push_back(h);
        }
        return handles;
    }

    // 1 after a board object let go of the node cleanly, 0xFF while one holds it.
    uint8_t CloseMarker(const std::string& node) {
        return State(node).eeprom[QX_EEPROM_PRIVATE_START + QX_EEPROM_CLOSE_MARKER];
    }

    // Takes ownership of a text returned by the list and frees it with delete[]. A null becomes
    // "<null>", so a missing text fails the comparison instead of crashing the test.
    static std::string Take(char* text) {
        const std::unique_ptr<char[]> owned(text);
        return text != nullptr ? std::string(text) : std::string("<null>");
    }

    CQxDeviceList list;
};

TEST_F(BoardManager, EmptyRegistryListsNothing) {
    // The handle starts with a real path and position 5, so the null path and -1 below prove that
    // a failed walk resets it.
    _SBoardOpenParams h{farm.data(), 5};
    EXPECT_EQ(list.GetFirstBoard(&h), 0);
    EXPECT_EQ(h.pDevicePath, nullptr);
    EXPECT_EQ(h.nIndex, -1);
    // The first call has cleared the handle, so it is filled again before the free-board walk is
    // tried.
    h = {farm.data(), 5};
    EXPECT_EQ(list.GetFirstFreeBoard(&h), 0);
    EXPECT_EQ(h.nIndex, -1);
    EXPECT_EQ(list.GetFreeSize(), 0);
    EXPECT_EQ(list.GetListSize(), 0);
    EXPECT_EQ(list.GetFirstBoardName(), nullptr);
    EXPECT_EQ(list.GetFirstFreeBoardName(), nullptr);
}

TEST_F(BoardManager, WalksTheListedBoards) {
    const std::string node = AddBoard(0x0341, false);
    Refresh();
    // One node with three sub-devices gives three slots, at positions 0 to 2.
    EXPECT_EQ(list.GetListSize(), 3);
    EXPECT_EQ(list.GetFreeSize(), 3);
    const std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(handles[i].nIndex, i);

    std::string names;
    // The name walk goes slot by slot as well, so the same path comes out three times, not once
    // for the node.
    for (const char* name = list.GetFirstBoardName(); name != nullptr; name = list.GetNextBoardName())
        names += std::string(name) + ";";
    EXPECT_EQ(names, node + ";" + node + ";" + node + ";");

    // The instance list may be taken inside a walk: the walk goes on where it was.
    _SBoardOpenParams h{};
    ASSERT_EQ(list.GetFirstBoard(&h), 1);
    _SBoardOpenParams siblings[3]{};
    // The 3 is the number of entries the caller has room for. With 2, the call below answers 0 for
    // this board of three.
    EXPECT_EQ(list.GetInstanceList(&h, 3, siblings), 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(siblings[i].nIndex, i);
        EXPECT_EQ(siblings[i].pDevicePath, node);
    }
    EXPECT_EQ(list.GetInstanceList(&h, 2, siblings), 0) << "more sub-devices than asked for";
    // The walk stood at position 0 before the two instance queries, one of them failing, and must
    // now move to position 1, not restart or skip.
    ASSERT_EQ(list.GetNextBoard(&h), 1);
    EXPECT_EQ(h.nIndex, 1);
}

TEST_F(BoardManager, OpeningThroughTheSecondSubDeviceMarksTheWholeBoard) {
    const std::string trio = AddBoard(0x0341, false);
    const std::string single = AddBoard(0x0121, false);
    Refresh();
    ASSERT_EQ(list.GetFreeSize(), 4);
    std::vector<_SBoardOpenParams> handles = HandlesOf(trio);
    ASSERT_EQ(handles.size(), 3u);

    // Marking through one handle takes the whole board: of 3 + 1 free slots, only the single
    // board's slot is left.
    EXPECT_EQ(list.SetBoardUsed(&handles[1], 1), 1);
    EXPECT_EQ(list.GetFreeSize(), 1);
    for (_SBoardOpenParams& h : handles) {
        unsigned short user = 0;
        unsigned int owner = 0;
        EXPECT_EQ(list.GetUserInstance(&h, user), 1);
        // Each slot of the board records which sub-device opened it, counted from one: position 1
        // is instance 2, in the slots of its siblings too.
        EXPECT_EQ(user, 2) << h.nIndex;
        EXPECT_EQ(list.GetBoardProcessID(&h, owner), 1);
        EXPECT_EQ(owner, SysGetCurrentProcessId());
        EXPECT_EQ(list.IsBoardFree(&h), 0);
    }
    _SBoardOpenParams free{};
    ASSERT_EQ(list.GetFirstFreeBoard(&free), 1);
    EXPECT_EQ(std::string(free.pDevicePath), single);
    EXPECT_EQ(std::string(list.GetFirstFreeBoardName()), single);

    // The mark is cleared through a different sub-device from the one that set it, so any handle
    // of the board can free it.
    EXPECT_EQ(list.SetBoardUsed(&handles[2], 0), 1);
    EXPECT_EQ(list.GetFreeSize(), 4);
    for (_SBoardOpenParams& h : handles) {
        // Both start at 9, so a sum of 0 means the calls really wrote zeros, not that they left
        // the variables alone.
        unsigned short user = 9;
        unsigned int owner = 9;
        list.GetUserInstance(&h, user);
        list.GetBoardProcessID(&h, owner);
        EXPECT_EQ(user + owner, 0u) << h.nIndex;
        EXPECT_EQ(list.IsBoardFree(&h), 1);
    }

    // The path is right but position 7 holds no board. The call must refuse and leave the free
    // count at 4, without falling back on the path.
    _SBoardOpenParams stale{handles[0].pDevicePath, 7};
    EXPECT_EQ(list.SetBoardUsed(&stale, 1), 0);
    EXPECT_EQ(list.GetFreeSize(), 4);
}

TEST_F(BoardManager, BoardWithAnUnlistedSubDeviceIsMarkedAllTheSame) {
    // This product has two sub-devices but only one gets a slot, so the instance count of 2 comes
    // from the product and not from counting slots.
    const std::string node = AddBoard(0x8235, true);
    Refresh();
    std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 1u);
    unsigned short n = 0;
    ASSERT_EQ(list.GetNumOfInstances(&handles[0], n), 1);
    ASSERT_EQ(n, 2);
    _SBoardOpenParams out[2]{};
    EXPECT_EQ(list.GetInstanceList(&handles[0], 2, out), 0) << "one of the two has no slot";

    // Marking has to succeed on the very board whose instance list was just refused, so it cannot
    // depend on a slot being found for each sub-device.
    EXPECT_EQ(list.SetBoardUsed(&handles[0], 1), 1);
    EXPECT_EQ(list.IsBoardFree(&handles[0]), 0);
    EXPECT_EQ(list.GetFreeSize(), 0);
}

TEST_F(BoardManager, NameMarkingTouchesTheFirstListedSlotOnly) {
    const std::string node = AddBoard(0x0341, false);
    Refresh();
    // A path carries no position, so one slot is marked and 2 of 3 stay free. The same call with a
    // handle would take all three.
    EXPECT_EQ(list.SetBoardUsed(node.c_str(), 1), 1);
    EXPECT_EQ(list.GetFreeSize(), 2);
    unsigned int owner = 0;
    // The query by path looks at that same first slot, so it reports the board as used although
    // two of its slots are still free.
    EXPECT_EQ(list.IsBoardFree(node.c_str(), owner), 0);
    EXPECT_EQ(owner, SysGetCurrentProcessId());
    EXPECT_EQ(list.SetBoardUsed((farm + "/qxldvs9").c_str(), 1), 0);

    Refresh(); // every refresh releases this process's marks
    EXPECT_EQ(list.GetFreeSize(), 3);
    EXPECT_EQ(list.IsBoardFree(node.c_str(), owner), 1);
    EXPECT_EQ(owner, 0u);
}

TEST_F(BoardManager, QueriesOnAKnownBoard) {
    const std::string node = AddBoard(0x0341, false);
    Refresh();
    std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 3u);
    // The second sub-device is used so that an answer wrongly taken from the first one shows: here
    // the cable modulator, there the DVB-T one.
    _SBoardOpenParams& second = handles[1];
    const auto serial = static_cast<long long>(SimSerialNumber(0x0341, 0));

    EXPECT_EQ(list.CheckBoard(&second), 1);
    EXPECT_EQ(list.IsBoardValid(&second), 1);
    EXPECT_EQ(list.IsBoardFree(&second), 1);
    EXPECT_EQ(list.GetSerialNumber(&second), serial);
    EXPECT_EQ(list.GetDeviceType(&second), 48);
    EXPECT_EQ(Take(list.GetFriendlyName(&second)), "QX Trio DVB-C Modulator");
    EXPECT_EQ(Take(list.GetBoardPositionString(&second)), "Hub 255, Port 0");
    unsigned short own = 0;
    EXPECT_EQ(list.GetOwnInstance(&second, own), 1);
    // The instance number counts from one, so position 1 answers 2.
    EXPECT_EQ(own, 2);
    _QXDEVICELOCATION location{};
    EXPECT_EQ(list.GetBoardPosition(&second, &location), 1);
    EXPECT_EQ(location.b[3], 255);
    // This pointer belongs to the registry and must not be freed, unlike the texts that go through
    // Take.
    _QXDEVICEINFO* info = list.GetDeviceInfo(&second);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ModCable, 1);
    EXPECT_EQ(list.GetDeviceInfo(&second), info) << "the record inside the registry, not a copy";

    // Looking up by path ignores case, so both spellings must give the same answers.
    std::string upper = node;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {node, upper}) {
        EXPECT_EQ(list.CheckBoard(name.c_str()), 1) << name;
        EXPECT_EQ(list.IsBoardNameValid(name.c_str()), 1) << name;
        EXPECT_EQ(list.GetSerialNumber(name.c_str()), serial) << name;
        EXPECT_EQ(list.GetDeviceType(name.c_str()), 48) << name;
        EXPECT_EQ(Take(list.GetFriendlyName(name.c_str())), "QX Trio DVB-T Modulator") << "first sub-device";
        EXPECT_EQ(Take(list.GetBoardPositionString(name.c_str())), "Hub 255, Port 0") << name;
    }
    _SBoardOpenParams upperHandle{upper.data(), 1};
    EXPECT_EQ(list.CheckBoard(&upperHandle), 0) << "a handle's name must match exactly";
}

TEST_F(BoardManager, QueriesOnHandlesAndPathsThatNameNoBoard) {
    std::string node = AddBoard(0x0121, false);
    Refresh();
    std::string other = farm + "/qxldvs9";
    struct Case {
        const char* name;
        _SBoardOpenParams handle;
        // The answer depends on the position alone. A wrong or null name at position 0, which
        // holds a board, gives 0, while positions 5, 100 and -1 give 1.
        int free; // IsBoardFree: 1 where the position holds no board
    };
    const Case cases[] = {
        {"empty position", {node.data(), 5}, 1},        {"position out of range", {node.data(), 100}, 1},
        {"negative position", {node.data(), -1}, 1},    {"other path at the position", {other.data(), 0}, 0},
        {"null name at the position", {nullptr, 0}, 0},
    };
    // Each case is copied because the list takes a pointer to a modifiable handle, and the table
    // is const.
    for (Case c : cases) {
        _SBoardOpenParams* p = &c.handle;
        // The starting values tell two failure styles apart: the process id is reset to 0, while
        // the instance numbers stay at 9 and the location bytes at 7.
        unsigned int owner = 9;
        unsigned short n = 9;
        _QXDEVICELOCATION location{{7, 7, 7, 7}};
        EXPECT_EQ(list.CheckBoard(p), 0) << c.name;
        EXPECT_EQ(list.IsBoardValid(p), 0) << c.name;
        EXPECT_EQ(list.IsBoardFree(p), c.free) << c.name;
        EXPECT_EQ(list.GetBoardProcessID(p, owner), 0) << c.name;
        EXPECT_EQ(owner, 0u) << c.name;
        EXPECT_EQ(list.GetNumOfInstances(p, n), 0) << c.name;
        EXPECT_EQ(list.GetOwnInstance(p, n) + list.GetUserInstance(p, n), 0) << c.name;
        EXPECT_EQ(n, 9) << c.name;
        EXPECT_EQ(list.GetFriendlyName(p), nullptr) << c.name;
        EXPECT_EQ(list.GetBoardPosition(p, &location), 0) << c.name;
        EXPECT_EQ(location.b[0], 7) << c.name;
        EXPECT_EQ(list.GetBoardPositionString(p), nullptr) << c.name;
        EXPECT_EQ(list.GetSerialNumber(p), -1) << c.name;
        EXPECT_EQ(list.GetDeviceType(p), 255) << c.name;
        EXPECT_EQ(list.GetDeviceInfo(p), nullptr) << c.name;
        _SBoardOpenParams out[1]{};
        EXPECT_EQ(list.GetInstanceList(p, 0, out), 0) << c.name;
    }

    // By path there is no position to judge by, so an unknown or null name counts as free and its
    // owner is cleared.
    for (const char* name : {other.c_str(), static_cast<const char*>(nullptr)}) {
        // The label replaces a null name, since building a std::string from a null pointer is
        // undefined.
        const std::string label = name != nullptr ? name : "<null>";
        unsigned int owner = 9;
        EXPECT_EQ(list.CheckBoard(name), 0) << label;
        EXPECT_EQ(list.IsBoardNameValid(name), 0) << label;
        EXPECT_EQ(list.IsBoardFree(name, owner), 1) << label;
        EXPECT_EQ(owner, 0u) << label;
        EXPECT_EQ(list.GetFriendlyName(name), nullptr) << label;
        EXPECT_EQ(list.GetBoardPositionString(name), nullptr) << label;
        EXPECT_EQ(list.GetDeviceType(name), 255) << label;
        EXPECT_EQ(list.GetSerialNumber(name), 0) << label << ": 0 by path, where a handle answers -1";
    }
}

TEST_F(BoardManager, PositionText) {
    const std::string node = AddBoard(0x0121, false);
    Refresh();
    std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 1u);
    struct Case {
        uint8_t usb;
        _QXDEVICELOCATION location;
        const char* text;
    };
    // On USB the hub is byte 3 and the port byte 0, so {3, 9, 9, 1} reads "Hub 1, Port 3" and the
    // nines are ignored. Otherwise byte 3 is the slot, and bytes 0 to 2 follow in brackets.
    const Case cases[] = {
        {1, {{0, 0, 0, 255}}, "Hub 255, Port 0"},
        {1, {{3, 9, 9, 1}}, "Hub 1, Port 3"},
        {0, {{1, 2, 3, 4}}, "Slot 4 (1,2,3)"},
        {0, {{255, 255, 255, 255}}, "Slot 255 (255,255,255)"},
    };
    _QXDEVICEINFO* info = list.GetDeviceInfo(&handles[0]);
    ASSERT_NE(info, nullptr);
    for (const Case& c : cases) {
        // Writing through the registry's own record changes what both lookups see, which lets one
        // simulated board stand for all the cases.
        info->UsbDevice = c.usb;
        info->Location = c.location;
        EXPECT_EQ(Take(list.GetBoardPositionString(&handles[0])), c.text);
        EXPECT_EQ(Take(list.GetBoardPositionString(node.c_str())), c.text);
    }
}

TEST_F(BoardManager, BoardObjectIsSharedAndDeletedWithItsLastUser) {
    const std::string node = AddBoard(0x0121, false);
    Refresh();
    std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 1u);

    // Three GetBoard calls in this test make three users of one object, so it takes three releases
    // to delete it.
    CQXBoard* first = Manager().GetBoard(&handles[0]);
    ASSERT_NE(first, nullptr);
    // A null cast result shows that this is a real board and not the demo fallback.
    EXPECT_EQ(dynamic_cast<CQXDemoBoard*>(first), nullptr);
    _QXDEVICEINFO info{};
    first->GetDeviceInfo(&info);
    EXPECT_EQ(info.SerialNumber, static_cast<long long>(SimSerialNumber(0x0121, 0)));
    EXPECT_EQ(Manager().GetBoard(&handles[0]), first);
    EXPECT_EQ(Manager().GetBoard(node.c_str()), first) << "by path: the same registry position";
    EXPECT_EQ(CloseMarker(node), 0xFF) << "the board holds its node";

    Manager().ReleaseBoard(first);
    Manager().ReleaseBoard(first);
    EXPECT_EQ(CloseMarker(node), 0xFF) << "one user is left";
    Manager().ReleaseBoard(first);
    EXPECT_EQ(CloseMarker(node), 1) << "the last user gone, the board is deleted";
    // Releasing null must be harmless, because a caller may never have received a board.
    Manager().ReleaseBoard(nullptr);
}

TEST_F(BoardManager, OpenAndCloseAsTheControllerDoes) {
    const std::string node = AddBoard(0x0341, false);
    Refresh();
    std::vector<_SBoardOpenParams> handles = HandlesOf(node);
    ASSERT_EQ(handles.size(), 3u);
    // The copy is taken before the next refresh and used after it, as a handle kept by a caller
    // would be. It must still name position 2.
    _SBoardOpenParams p = handles[2];

    Refresh();
    // The slot is marked before the board is fetched, and below it is unmarked before the board is
    // released.
    ASSERT_EQ(list.SetBoardUsed(&p, 1), 1);
    CQXBoard* board = Manager().GetBoard(&p);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(list.GetFreeSize(), 0);

    Refresh(); // the board stays open through a refresh
    EXPECT_EQ(list.CheckBoard(&p), 1);
    list.SetBoardUsed(&p, 0);
    Manager().ReleaseBoard(board);
    EXPECT_EQ(CloseMarker(node), 1);
    EXPECT_EQ(list.GetFreeSize(), 3);
}

TEST_F(BoardManager, DemoBoardForHandlesThatNameNoBoard) {
    std::string node = AddBoard(0x0121, false);
    Refresh();
    // A bare nullptr would fit both the handle and the path overload, so the cast picks the path
    // one.
    CQXBoard* demo = Manager().GetBoard(static_cast<const char*>(nullptr));
    ASSERT_NE(dynamic_cast<CQXDemoBoard*>(demo), nullptr);
    char name[30];
    uint32_t length = sizeof name;
    demo->GetFriendlyName(name, length);
    EXPECT_STREQ(name, "QX Demo Device");

    std::string unknown = farm + "/qxldvs9";
    // Position 0 does hold a board, but without a matching path the handle must not open it.
    _SBoardOpenParams noName{nullptr, 0};
    _SBoardOpenParams negative{node.data(), -1};
    _SBoardOpenParams emptySlot{node.data(), 7}; // our choice: the demo board rather than a failure
    _SBoardOpenParams otherPath{unknown.data(), 0};
    EXPECT_EQ(Manager().GetBoard(&noName), demo) << "the demo board is kept under position -1";
    EXPECT_EQ(Manager().GetBoard(&negative), demo);
    EXPECT_EQ(Manager().GetBoard(&emptySlot), demo);
    EXPECT_EQ(Manager().GetBoard(&otherPath), demo);
    EXPECT_EQ(Manager().GetBoard(unknown.c_str()), demo);

    // The mismatched handles above also named position 0. The real board can still be opened there
    // because the demo board was not stored in its place.
    CQXBoard* real = Manager().GetBoard(node.c_str());
    EXPECT_NE(real, demo);
    EXPECT_EQ(dynamic_cast<CQXDemoBoard*>(real), nullptr);
    // Neither pointer has been released, so the user counts are above zero, and the boards are
    // deleted regardless. Both pointers are dangling from here on.
    Manager().ReleaseAll();
    EXPECT_EQ(CloseMarker(node), 1) << "ReleaseAll deletes every board";
}

} // namespace
