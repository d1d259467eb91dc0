#include "devices/QxBoardManager.h"

#include "board/QXBoard.h"
#include "board/QXDemoBoard.h"
#include "devices/QxBoardMap.h"
#include "devices/QxDevices.h"
#include "devices/QxEnumerate.h"
#include "system/SysFunc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// The registry and the manager live in this one translation unit so that the registry is constructed
// first and destroyed last: the manager reads it from its first call to its destruction.
CQXDevices g_StoreDeviceLst;

// The manager's constructor and destructor are private. This struct is its friend, so a static
// object of it can build and destroy the manager.
struct _instcontainer {
    CQxBoardManager manager;
};

namespace {

_instcontainer s_Instance;

// Name of the board manager's demo board when asked for a null path; no slot carries it.
constexpr char s_DemoBoardName[] = "QX Demo Board";

// Brackets one access to the registry.
class CRegistryAccess {
public:
    // OpenMMF sets the block pointer that the registry's methods read, so the access object must
    // exist before the first registry call. Brackets nest: SetBoardUsed holds one while
    // CollectInstances and the walk methods under it open their own.
    CRegistryAccess() { g_StoreDeviceLst.OpenMMF(0); }
    ~CRegistryAccess() { g_StoreDeviceLst.CloseMMF(); }
    CRegistryAccess(const CRegistryAccess&) = delete;
    CRegistryAccess& operator=(const CRegistryAccess&) = delete;
};

// The slot a handle names: occupied and carrying exactly the handle's name; else null.
CBoardInfo* SlotOf(const _SBoardOpenParams* p) {
    CBoardInfo* slot = nullptr;
    // GetAt rejects a position that is out of range or empty and sets slot for the comparison
    // below, so it must succeed before the names are compared. That comparison is case-sensitive,
    // unlike the one in SlotNamed.
    if (p == nullptr || p->pDevicePath == nullptr || g_StoreDeviceLst.GetAt(p->nIndex, &slot) == 0)
        return nullptr;
    return strcmp(slot->HwId, p->pDevicePath) == 0 ? slot : nullptr;
}

// The first listed slot with that path, ignoring case; else null.
CBoardInfo* SlotNamed(const char* name) {
    CBoardInfo key;
    if (name == nullptr || !key.SetHwId(name))
        return nullptr;
    // Find fills key with a copy of the slot, so GetAt is still needed to reach the slot itself,
    // which SetBoardUsed writes to. Flag 0 limits the search to slots carrying the version bit.
    const int position = g_StoreDeviceLst.Find(key, 0);
    CBoardInfo* slot = nullptr;
    return position >= 0 && g_StoreDeviceLst.GetAt(position, &slot) != 0 ? slot : nullptr;
}

char* NewString(const char* text, size_t max) {
    // strnlen keeps the read inside a fixed-size field that is full and has no terminator; the
    // copy gets one in either case. A null result means the allocation failed.
    const size_t length = strnlen(text, max);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char* FriendlyNameOf(const CBoardInfo* slot) {
    if (slot == nullptr)
        return nullptr;
    return NewString(slot->DeviceInfo.FriendlyName, sizeof slot->DeviceInfo.FriendlyName);
}

// "Hub <3>, Port <0>" for a USB board, "Slot <3> (<0>,<1>,<2>)" for a PCI board.
char* PositionTextOf(const CBoardInfo* slot) {
    if (slot == nullptr)
        return nullptr;
    const _QXDEVICEINFO& info = slot->DeviceInfo;
    const auto byte = [&](int i) { return static_cast<unsigned>(info.Location.b[i]); };
    char text[50];
    if (info.UsbDevice != 0)
        snprintf(text, sizeof text, "Hub %u, Port %u", byte(3), byte(0));
    else
        snprintf(text, sizeof text, "Slot %u (%u,%u,%u)", byte(3), byte(0), byte(1), byte(2));
    // Only the used part of the buffer is copied: location bytes 1, 2, 0, 4 on a PCI board give
    // "Slot 4 (1,2,0)", 14 characters in a 15-byte array.
    return NewString(text, sizeof text);
}

} // namespace

// ---- CQxDeviceList ----

int CQxDeviceList::PosByBoardOpenParams = -1;
int CQxDeviceList::pos = -1;

CQxDeviceList::~CQxDeviceList() = default;

int CQxDeviceList::GetListSize() {
    const CRegistryAccess access;
    return g_StoreDeviceLst.GetCount();
}

int CQxDeviceList::GetFreeSize() {
    const CRegistryAccess access;
    return g_StoreDeviceLst.GetFreeCount();
}

namespace {

// One step of a walk: the handle gets the slot's name, or {null, -1} at the end.
int StepWalk(int& walk, _SBoardOpenParams* p) {
    CBoardInfo* slot = nullptr;
    // GetNextAccos hands out the slot at walk and then moves walk to the next listed one. With
    // boards at 0 and 4, the first step yields 0 and leaves walk at 4, the second yields 4 and
    // leaves -1, and the third ends the walk.
    if (g_StoreDeviceLst.GetNextAccos(walk, &slot) != 0) {
        p->pDevicePath = slot->HwId;
        return 1;
    }
    *p = {nullptr, -1};
    return 0;
}

} // namespace

int CQxDeviceList::GetFirstBoard(_SBoardOpenParams* p) {
    if (p == nullptr)
        return 0;
    const CRegistryAccess access;
    PosByBoardOpenParams = g_StoreDeviceLst.GetStartPosition();
    // The position is stored before StepWalk runs, because StepWalk moves the walk on to the
    // following board and does not set nIndex on success.
    p->nIndex = PosByBoardOpenParams;
    return StepWalk(PosByBoardOpenParams, p);
}

int CQxDeviceList::GetNextBoard(_SBoardOpenParams* p) {
    if (p == nullptr)
        return 0;
    const CRegistryAccess access;
    p->nIndex = PosByBoardOpenParams;
    return StepWalk(PosByBoardOpenParams, p);
}

int CQxDeviceList::GetFirstFreeBoard(_SBoardOpenParams* p) {
    if (p == nullptr)
        return 0;
    const CRegistryAccess access;
    // A local walk leaves the shared position alone, so this can be called in the middle of a
    // GetFirstBoard / GetNextBoard loop.
    int walk = g_StoreDeviceLst.GetStartPosition();
    // Positions only rise, so 100 steps cover a full registry. If all 100 boards are listed and in
    // use, the loop runs out with the handle still on the last one, and the reset after it clears
    // that.
    for (int step = 0; step < QX_REGISTRY_SLOTS; step++) {
        p->nIndex = walk;
        if (StepWalk(walk, p) == 0)
            return 0;
        CBoardInfo* slot = nullptr;
        if (g_StoreDeviceLst.GetAt(p->nIndex, &slot) != 0 && slot->InUse == 0)
            return 1;
    }
    *p = {nullptr, -1};
    return 0;
}

const char* CQxDeviceList::GetFirstBoardName() {
    const CRegistryAccess access;
    pos = g_StoreDeviceLst.GetStartPosition();
    CBoardInfo* slot = nullptr;
    // The pointer is the slot's own HwId, not a new array: the caller must not delete it, and its
    // text changes when the slot is emptied or refilled.
    return g_StoreDeviceLst.GetNextAccos(pos, &slot) != 0 ? slot->HwId : nullptr;
}

const char* CQxDeviceList::GetNextBoardName() {
    const CRegistryAccess access;
    CBoardInfo* slot = nullptr;
    return g_StoreDeviceLst.GetNextAccos(pos, &slot) != 0 ? slot->HwId : nullptr;
}

const char* CQxDeviceList::GetFirstFreeBoardName() {
    const CRegistryAccess access;
    int walk = g_StoreDeviceLst.GetStartPosition();
    CBoardInfo* slot = nullptr;
    for (int step = 0; step < QX_REGISTRY_SLOTS && g_StoreDeviceLst.GetNextAccos(walk, &slot) != 0; step++) {
        if (slot->InUse == 0)
            return slot->HwId;
    }
    return nullptr;
}

int CQxDeviceList::CollectInstances(_SBoardOpenParams* p, unsigned short n, _SBoardOpenParams* out,
                                    int& found) {
    found = 0;
    const CRegistryAccess access;
    const CBoardInfo* own = SlotOf(p);
    if (own == nullptr)
        return 0;
    // The loop below uses the public walk and so overwrites the shared position. Saving and
    // restoring it lets a caller mark or query a board during its own walk.
    const int saved = PosByBoardOpenParams;
    _SBoardOpenParams handle{};
    for (int more = GetFirstBoard(&handle); more != 0; more = GetNextBoard(&handle)) {
        if (strcmp(handle.pDevicePath, own->HwId) != 0)
            continue;
        // Matches beyond n are counted but not stored. With n of 2 and three matching slots, out
        // receives two handles, found becomes 3 and the result is 0. A null out only counts.
        if (found < n && out != nullptr)
            out[found] = handle;
        found++;
    }
    PosByBoardOpenParams = saved;
    return found == n ? 1 : 0;
}

int CQxDeviceList::GetInstanceList(_SBoardOpenParams* p, unsigned short n, _SBoardOpenParams* out) {
    int found = 0;
    return CollectInstances(p, n, out, found);
}

int CQxDeviceList::CheckBoard(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    return SlotOf(p) != nullptr ? 1 : 0;
}

int CQxDeviceList::IsBoardValid(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotOf(p);
    return slot != nullptr && slot->Failed == 0 ? 1 : 0;
}

int CQxDeviceList::IsBoardFree(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    CBoardInfo* slot = nullptr;
    // An empty or invalid position counts as free, but a position occupied by a board with another
    // name does not: SlotOf then returns null and the answer is 0.
    if (p == nullptr || g_StoreDeviceLst.GetAt(p->nIndex, &slot) == 0)
        return 1; // the position holds no board
    slot = SlotOf(p);
    return slot != nullptr && slot->Failed == 0 && slot->InUse == 0 ? 1 : 0;
}

namespace {

// Copies a field of the board's slot into out; 0 when the board has none (out left as it is).
template <typename T> int CopySlotField(const CBoardInfo* slot, T CBoardInfo::*field, T& out) {
    if (slot == nullptr)
        return 0;
    out = slot->*field;
    return 1;
}

} // namespace

int CQxDeviceList::GetBoardProcessID(_SBoardOpenParams* p, unsigned int& id) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotOf(p);
    // id is written even on failure, as 0. The instance getters below leave their output untouched
    // when the handle names no board.
    id = slot != nullptr ? slot->OwnerId : 0;
    return slot != nullptr ? 1 : 0;
}

int CQxDeviceList::GetNumOfInstances(_SBoardOpenParams* p, unsigned short& n) {
    const CRegistryAccess access;
    return CopySlotField(SlotOf(p), &CBoardInfo::NumOfInstances, n);
}

int CQxDeviceList::GetOwnInstance(_SBoardOpenParams* p, unsigned short& n) {
    const CRegistryAccess access;
    return CopySlotField(SlotOf(p), &CBoardInfo::OwnInstance, n);
}

int CQxDeviceList::GetUserInstance(_SBoardOpenParams* p, unsigned short& n) {
    const CRegistryAccess access;
    return CopySlotField(SlotOf(p), &CBoardInfo::UserInstance, n);
}

char* CQxDeviceList::GetFriendlyName(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    return FriendlyNameOf(SlotOf(p));
}

int CQxDeviceList::GetBoardPosition(_SBoardOpenParams* p, _QXDEVICELOCATION* loc) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotOf(p);
    if (slot == nullptr || loc == nullptr)
        return 0;
    *loc = slot->DeviceInfo.Location;
    return 1;
}

char* CQxDeviceList::GetBoardPositionString(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    return PositionTextOf(SlotOf(p));
}

// A handle that names no board gives -1 here, while the overload taking a name gives 0 for an
// unknown path.
long long CQxDeviceList::GetSerialNumber(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotOf(p);
    return slot != nullptr ? slot->DeviceInfo.SerialNumber : -1;
}

// 255 is the answer when no slot matches, for handles and names alike.
int CQxDeviceList::GetDeviceType(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotOf(p);
    return slot != nullptr ? slot->DeviceInfo.DeviceType : 255;
}

_QXDEVICEINFO* CQxDeviceList::GetDeviceInfo(_SBoardOpenParams* p) {
    const CRegistryAccess access;
    CBoardInfo* slot = SlotOf(p);
    // The pointer outlives the registry access, but the record behind it is zeroed if a refresh
    // removes the board. Callers that need stable values should copy it.
    return slot != nullptr ? &slot->DeviceInfo : nullptr;
}

int CQxDeviceList::CheckBoard(const char* name) {
    const CRegistryAccess access;
    return SlotNamed(name) != nullptr ? 1 : 0;
}

int CQxDeviceList::IsBoardNameValid(const char* name) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotNamed(name);
    return slot != nullptr && slot->Failed == 0 ? 1 : 0;
}

int CQxDeviceList::IsBoardFree(const char* name, unsigned int& id) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotNamed(name);
    id = slot != nullptr ? slot->OwnerId : 0;
    // An unknown name counts as free with owner 0, so a result of 1 does not prove that the board
    // exists; CheckBoard answers that.
    if (slot == nullptr)
        return 1;
    return slot->Failed == 0 && slot->InUse == 0 ? 1 : 0;
}

char* CQxDeviceList::GetFriendlyName(const char* name) {
    const CRegistryAccess access;
    return FriendlyNameOf(SlotNamed(name));
}

char* CQxDeviceList::GetBoardPositionString(const char* name) {
    const CRegistryAccess access;
    return PositionTextOf(SlotNamed(name));
}

int CQxDeviceList::GetDeviceType(const char* name) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotNamed(name);
    return slot != nullptr ? slot->DeviceInfo.DeviceType : 255;
}

long long CQxDeviceList::GetSerialNumber(const char* name) {
    const CRegistryAccess access;
    const CBoardInfo* slot = SlotNamed(name);
    return slot != nullptr ? slot->DeviceInfo.SerialNumber : 0;
}

int CQxDeviceList::SetBoardUsed(_SBoardOpenParams* p, int used) {
    const CRegistryAccess access;
    const CBoardInfo* own = SlotOf(p);
    if (own == nullptr)
        return 0;
    const uint16_t opener = own->OwnInstance;
    // The clamp keeps CollectInstances within the siblings array whatever instance count the slot
    // holds.
    const unsigned short n = std::min<unsigned short>(own->NumOfInstances, QX_REGISTRY_SLOTS);
    _SBoardOpenParams siblings[QX_REGISTRY_SLOTS];
    int found = 0;
    CollectInstances(p, n, siblings, found);
    // Every listed sub-device is marked. A sub-device kept out of the list is counted in n but has no
    // slot, so fewer than n is still the whole board; more than n is a registry that contradicts itself.
    if (found == 0 || found > n)
        return 1;
    const uint32_t owner = SysGetCurrentProcessId();
    for (int i = 0; i < found; i++) {
        CBoardInfo* slot = nullptr;
        if (g_StoreDeviceLst.GetAt(siblings[i].nIndex, &slot) == 0)
            continue;
        // The three marks change together on every sub-device. Opening a two-part board through
        // its second sub-device sets UserInstance to 2 in both slots; closing it writes 0 to all
        // three fields of both.
        slot->OwnerId = used != 0 ? owner : 0;
        slot->InUse = used != 0 ? 1 : 0;
        slot->UserInstance = used != 0 ? opener : 0;
    }
    return 1;
}

int CQxDeviceList::SetBoardUsed(const char* name, int used) {
    const CRegistryAccess access;
    CBoardInfo* slot = SlotNamed(name);
    if (slot == nullptr)
        return 0;
    // Unlike the handle overload, this leaves UserInstance as it was, does not touch the sibling
    // slots and stores used unchanged in InUse.
    slot->OwnerId = used != 0 ? SysGetCurrentProcessId() : 0;
    slot->InUse = used;
    return 1;
}

// ---- CQxBoardManager ----

CQxBoardManager::CQxBoardManager() : m_pBoardMap(std::make_unique<CQxBoardMap>()) {}

CQxBoardManager::~CQxBoardManager() {
    // Outstanding references do not delay this: boards still held by callers are deleted too, so
    // their pointers must not be used afterwards.
    ReleaseAll();
}

CQxBoardManager& CQxBoardManager::Instance() {
    return s_Instance.manager;
}

void CQxBoardManager::GetDeviceList(CQxDeviceList& /*list*/) {
    const CRegistryAccess access;
    // The order matters. Every slot is first marked unconfirmed, the two enumerations confirm what
    // is present, and DeleteDevicesUnset then drops the rest; surviving boards keep their
    // positions. DeleteDevicesProcessEnded resets each slot whose InUse is 1, so
    // SysMarkClaimedDevices has to come after it for its marks to last.
    g_StoreDeviceLst.ResetDeleteDevice();
    g_StoreDeviceLst.DeleteFailDevices();
    SysEnumeratePCIDevices(g_StoreDeviceLst, GUID_QXLDVS_INTERFACE);
    SysEnumerateUSBDevices(g_StoreDeviceLst, GUID_QXLDVS_INTERFACE);
    g_StoreDeviceLst.DeleteDevicesUnset();
    g_StoreDeviceLst.DeleteDevicesProcessEnded();
    SysMarkClaimedDevices(g_StoreDeviceLst);
}

CQXBoard* CQxBoardManager::GetBoard(_SBoardOpenParams* p) {
    // A handle that names no board (null name, negative position, empty slot or a slot with another
    // path) gets the demo board. It is kept under its own position -1, where ReleaseBoard finds it.
    int key = -1;
    // The record is copied inside the bracket, so the registry access has ended before a board is
    // constructed.
    _QXDEVICEINFO info{};
    {
        const CRegistryAccess access;
        if (p != nullptr && p->nIndex >= 0) {
            if (const CBoardInfo* slot = SlotOf(p)) {
                info = slot->DeviceInfo;
                key = p->nIndex;
            }
        }
    }
    CQXBoard* board = nullptr;
    // Boards are looked up by position alone, so repeated calls share one object. All handles that
    // resolve to no board share the single demo board at -1.
    if (m_pBoardMap->LookUp(key, board) == 0) {
        if (key >= 0)
            board = new (std::nothrow) CQXBoard(p, &info);
        else
            board = new (std::nothrow) CQXDemoBoard;
        if (board == nullptr)
            return nullptr;
        m_pBoardMap->Insert(key, board);
    }
    // This reference is the caller's, on top of the manager's own. Two GetBoard calls on a new
    // board bring the count to 3; the first ReleaseBoard leaves 2, the second leaves 1 and deletes
    // it.
    board->AddRef();
    return board;
}

CQXBoard* CQxBoardManager::GetBoard(const char* name) {
    CBoardInfo key;
    _SBoardOpenParams handle{nullptr, -1};
    // A path too long for HwId leaves the handle at null and -1, and an unmatched one gives
    // position -1, so both end at the demo board.
    if (key.SetHwId(name != nullptr ? name : s_DemoBoardName)) {
        const CRegistryAccess access;
        handle.nIndex = g_StoreDeviceLst.Find(key, 0);
        // On a match the key holds the slot, so the handle carries the registry's spelling of the path.
        handle.pDevicePath = key.HwId;
    }
    return GetBoard(&handle);
}

void CQxBoardManager::ReleaseBoard(CQXBoard* board) {
    if (board == nullptr)
        return;
    int key = 0;
    // The pointer is looked up before it is used, so a board no longer in the map is ignored
    // without being dereferenced.
    if (m_pBoardMap->FindKey(board, key) == 0)
        return; // not ours
    if (board->Release() == 1) {
        // The entry goes before the board, so the map does not keep a pointer to a deleted object
        // that a later GetBoard could return.
        m_pBoardMap->Remove(key);
        delete board;
    }
}

void CQxBoardManager::ReleaseAll() {
    while (CQXBoard* board = m_pBoardMap->RemoveTail())
        delete board;
}
