/*
 * Stores the board registry in a named memory block of 100 slots and keeps its header in step with
 * them. OpenMMF sets m_pBlock, which the other methods read, and CloseMMF leaves that pointer set.
 * A slot is occupied when Free is 0, but walks and default searches also require its version bit.
 * Insert and RemovePosition maintain the count and the next free position, so slots should not be
 * filled or emptied around them. A refresh marks all slots unset, lets the enumeration confirm
 * some, and deletes the others.
 */
#include "devices/QxDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The slots carry a table of virtual functions, so on a 64-bit build they need more room than the
// nominal block size; the block is never smaller than what it holds.
constexpr unsigned int kBlockSize = std::max<unsigned int>(QX_REGISTRY_BLOCK_SIZE, sizeof(CQXBoardInfo));

bool ValidPosition(int position) {
    return position >= 0 && position < QX_REGISTRY_SLOTS;
}

std::string Upper(const char* text) {
    std::string s(text);
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

CBoardInfo::CBoardInfo() {
    Clear(1);
}

CBoardInfo::CBoardInfo(const CBoardInfo& other) {
    *this = other;
}

// Fields are copied one by one, so a new field must be added here and in Clear. Free is copied as
// well, which is why Insert and SetAt set it to 0 afterwards.
CBoardInfo& CBoardInfo::operator=(const CBoardInfo& other) {
    if (this != &other) {
        const size_t length = strnlen(other.HwId, sizeof HwId - 1);
        memcpy(HwId, other.HwId, length);
        HwId[length] = '\0';
        DeviceInfo = other.DeviceInfo;
        InUse = other.InUse;
        Failed = other.Failed;
        OwnerId = other.OwnerId;
        Unset = other.Unset;
        Free = other.Free;
        NumOfInstances = other.NumOfInstances;
        OwnInstance = other.OwnInstance;
        UserInstance = other.UserInstance;
        SlotFlags = other.SlotFlags;
    }
    return *this;
}

CBoardInfo::~CBoardInfo() = default;

void CBoardInfo::Clear(int32_t unset) {
    memset(HwId, 0, sizeof HwId);
    DeviceInfo = _QXDEVICEINFO{};
    InUse = 0;
    Failed = 0;
    OwnerId = 0;
    Unset = unset;
    Free = 1;
    NumOfInstances = 0;
    OwnInstance = 0;
    UserInstance = 0;
    SlotFlags = 0;
}

bool CBoardInfo::SetHwId(const char* path) {
    const size_t length = path != nullptr ? strnlen(path, sizeof HwId) : 0;
    // A length of 512 means no terminator was found in range, so 511 characters is the longest
    // path accepted. HwId is unchanged on failure.
    if (path == nullptr || length == sizeof HwId)
        return false;
    memcpy(HwId, path, length);
    HwId[length] = '\0';
    return true;
}

CQXDevices::CQXDevices() {
    // An existing block already holds its slots, so it is only opened. m_bConstructed stays false
    // and the destructor then leaves those objects alone.
    if (m_MemMap.MapExistingMemory(QX_REGISTRY_BLOCK_NAME, kBlockSize, 0) == 1) {
        OpenMMF(1);
        return;
    }
    if (m_MemMap.MapMemory(QX_REGISTRY_BLOCK_NAME, kBlockSize, 0) == 0)
        return;
    void* raw = m_MemMap.Open(0);
    // The block holds objects, so they are constructed in it before use and destroyed before it goes.
    m_pBlock = new (raw) CQXBoardInfo;
    m_bConstructed = true;
    // Construction leaves the three header numbers uninitialised and every slot with Unset 1; this
    // zeroes the header and sets Unset to 0.
    ClearMMFVariables(m_pBlock);
    CloseMMF();
}

CQXDevices::~CQXDevices() {
    // m_MemMap is a member and is destroyed after this body, so the block is still mapped while
    // its slots are destroyed.
    if (m_bConstructed && m_pBlock != nullptr)
        std::destroy_at(m_pBlock);
    m_pBlock = nullptr;
}

void CQXDevices::OpenMMF(int flag) {
    void* raw = m_MemMap.Open(0);
    // std::launder gives a usable pointer to the objects that placement new created in the raw
    // storage.
    m_pBlock = raw != nullptr ? std::launder(static_cast<CQXBoardInfo*>(raw)) : nullptr;
    if (flag != 0)
        CloseMMF();
}

void CQXDevices::CloseMMF() {
    m_MemMap.Close();
}

void CQXDevices::ClearMMFVariables(CQXBoardInfo* block) {
    if (block == nullptr)
        return;
    block->NextFree = 0;
    block->StartPos = 0;
    block->SlotCount = 0;
    for (CBoardInfo& slot : block->Slots)
        slot.Clear(0);
}

void CQXDevices::ClearVariables() {
    IterPos = 0;
    ClearMMFVariables(m_pBlock);
}

int CQXDevices::RemoveAll() {
    if (m_pBlock == nullptr || m_pBlock->SlotCount == 0)
        return 0;
    ClearVariables();
    return 1;
}

bool CQXDevices::Occupied(int position) const {
    return m_pBlock != nullptr && ValidPosition(position) && m_pBlock->Slots[position].Free == 0;
}

bool CQXDevices::Listed(int position) const {
    return Occupied(position) && (m_pBlock->Slots[position].SlotFlags & QX_SLOT_VERSION) != 0;
}

int CQXDevices::GetCount() {
    return m_pBlock != nullptr ? m_pBlock->SlotCount : -1;
}

int CQXDevices::GetFreeCount() {
    if (m_pBlock == nullptr)
        return -1;
    if (m_pBlock->SlotCount == 0)
        return 0;
    int count = 0;
    for (const CBoardInfo& slot : m_pBlock->Slots) {
        // The version bit is not tested, so occupied slots that the walks skip are counted here
        // too.
        if (slot.Free == 0 && slot.InUse == 0 && slot.Failed == 0)
            count++;
    }
    return count;
}

int CQXDevices::GetAt(int position, CBoardInfo** out) {
    if (!Occupied(position)) {
        if (out != nullptr)
            *out = nullptr;
        return 0;
    }
    if (out != nullptr)
        *out = &m_pBlock->Slots[position];
    return 1;
}

int CQXDevices::FindFirstPosition() {
    for (int i = 0; i < QX_REGISTRY_SLOTS; i++) {
        if (Listed(i))
            return i;
    }
    return -1;
}

int CQXDevices::FindNextPosition(int position) {
    // A position of -1 starts the scan at slot 0, and other negative values are clamped to the
    // same start.
    for (int i = std::max(position + 1, 0); i < QX_REGISTRY_SLOTS; i++) {
        if (Listed(i))
            return i;
    }
    return -1;
}

int CQXDevices::GetStartPosition() {
    if (m_pBlock == nullptr)
        return -1;
    m_pBlock->StartPos = FindFirstPosition();
    return m_pBlock->StartPos;
}

int CQXDevices::GetNextAccos(int& position, CBoardInfo** out) {
    // The starting slot only has to be occupied; the version bit is tested when moving to the next
    // one. After the last listed slot position becomes -1, which makes the next call return 0.
    if (!Occupied(position)) {
        if (out != nullptr)
            *out = nullptr;
        return 0;
    }
    if (out != nullptr)
        *out = &m_pBlock->Slots[position];
    position = FindNextPosition(position);
    IterPos = position;
    return 1;
}

int CQXDevices::Insert(CBoardInfo rec) {
    if (m_pBlock == nullptr)
        return -1;
    // NextFree is tried first and checked before use. With slots 0 to 2 occupied and NextFree 3,
    // the record goes to 3, SlotCount rises to 4 and NextFree becomes 4.
    int target = m_pBlock->NextFree;
    if (!ValidPosition(target) || m_pBlock->Slots[target].Free == 0)
        target = FindNextFreePosition(); // keeps a stale header from overwriting a board
    if (target < 0) {
        m_pBlock->NextFree = -1;
        return -1;
    }
    CBoardInfo& slot = m_pBlock->Slots[target];
    slot = rec;
    slot.Free = 0;
    m_pBlock->SlotCount++;
    m_pBlock->NextFree = FindNextFreePosition();
    if (target < m_pBlock->StartPos)
        m_pBlock->StartPos = target;
    return target;
}

int CQXDevices::SetAt(int position, CBoardInfo rec) {
    if (m_pBlock == nullptr || m_pBlock->SlotCount == 0 || !Occupied(position))
        return 0;
    CBoardInfo& slot = m_pBlock->Slots[position];
    slot = rec;
    // A slot is emptied only by RemovePosition, which keeps the counts: SetAt leaves it occupied.
    slot.Free = 0;
    return 1;
}

int CQXDevices::RemovePosition(int& position) {
    if (m_pBlock == nullptr || m_pBlock->SlotCount == 0 || !Occupied(position))
        return 0;
    // This must be read before the slot is cleared. In a full registry NextFree is -1, so removing
    // slot 40 fails the test 40 < -1, and only wasFull makes NextFree 40.
    const bool wasFull = FindNextFreePosition() < 0;
    m_pBlock->SlotCount--;
    m_pBlock->Slots[position].Clear(1);
    if (position == IterPos)
        IterPos = FindNextPosition(position);
    if (position == m_pBlock->StartPos)
        m_pBlock->StartPos = FindFirstPosition();
    if (position < m_pBlock->NextFree || wasFull)
        m_pBlock->NextFree = FindNextFreePosition();
    return 0;
}

int CQXDevices::FindNextFreePosition() {
    if (m_pBlock == nullptr)
        return -1;
    for (int i = 0; i < QX_REGISTRY_SLOTS; i++) {
        if (m_pBlock->Slots[i].Free != 0)
            return i;
    }
    return -1;
}

int CQXDevices::CheckDvsVersion(int position, int flag) {
    if (flag != 0)
        return 1;
    if (m_pBlock == nullptr || !ValidPosition(position))
        return 0;
    return (m_pBlock->Slots[position].SlotFlags & QX_SLOT_VERSION) != 0 ? 1 : 0;
}

int CQXDevices::FindFrom(int first, CBoardInfo& key, int flag) {
    if (m_pBlock == nullptr || m_pBlock->SlotCount == 0)
        return -1;
    for (int i = std::max(first, 0); i < QX_REGISTRY_SLOTS; i++) {
        CBoardInfo& slot = m_pBlock->Slots[i];
        if (slot.Free == 0 && strcasecmp(slot.HwId, key.HwId) == 0 && CheckDvsVersion(i, flag) != 0) {
            // The caller's key is replaced by the whole slot, including the stored spelling of the
            // path.
            key = slot;
            return i;
        }
    }
    return -1;
}

int CQXDevices::Find(CBoardInfo& key, int flag) {
    return FindFrom(0, key, flag);
}

int CQXDevices::FindNext(int position, CBoardInfo& key, int flag) {
    return FindFrom(position + 1, key, flag);
}

int CQXDevices::FindOnHwIDFrom(int first, char* pattern, int flag) {
    if (m_pBlock == nullptr || m_pBlock->SlotCount == 0 || pattern == nullptr)
        return -1;
    // The caller's buffer is modified, so pattern must be writable and cannot be a string literal.
    for (char* p = pattern; *p != '\0'; p++) {
        if (*p == '\\')
            *p = '#';
    }
    const std::string wanted = Upper(pattern);
    for (int i = std::max(first, 0); i < QX_REGISTRY_SLOTS; i++) {
        const CBoardInfo& slot = m_pBlock->Slots[i];
        if (slot.Free == 0 && CheckDvsVersion(i, flag) != 0 &&
            Upper(slot.HwId).find(wanted) != std::string::npos) {
            // A match at 2 makes FindNextOnHwID resume at 3. A failed search leaves SearchPos
            // where it was.
            SearchPos = i + 1;
            return i;
        }
    }
    return -1;
}

int CQXDevices::FindOnHwID(char* pattern, int flag) {
    return FindOnHwIDFrom(0, pattern, flag);
}

int CQXDevices::FindNextOnHwID(char* pattern, int flag) {
    return FindOnHwIDFrom(SearchPos, pattern, flag);
}

int CQXDevices::ResetDeleteDevice() {
    if (m_pBlock == nullptr)
        return 0;
    for (CBoardInfo& slot : m_pBlock->Slots)
        slot.Unset = 1;
    return 1;
}

void CQXDevices::DeleteFailDevices() {
    if (m_pBlock == nullptr)
        return;
    for (int i = 0; i < QX_REGISTRY_SLOTS; i++) {
        if (m_pBlock->Slots[i].Failed != 0) {
            int position = i;
            RemovePosition(position);
        }
    }
}

void CQXDevices::DeleteDevicesUnset() {
    if (m_pBlock == nullptr)
        return;
    for (int i = 0; i < QX_REGISTRY_SLOTS; i++) {
        // Free slots can carry Unset 1 too; RemovePosition ignores them, so the count falls only
        // for occupied ones.
        if (m_pBlock->Slots[i].Unset == 1) {
            int position = i;
            RemovePosition(position);
        }
    }
}

void CQXDevices::DeleteDevicesProcessEnded() {
    if (m_pBlock == nullptr)
        return;
    for (CBoardInfo& slot : m_pBlock->Slots) {
        // CheckProcessStillExists answers 0 for every identifier, so each slot with InUse 1 is
        // released here, even one opened by this process. UserInstance keeps its value.
        if (slot.InUse == 1 && CheckProcessStillExists(static_cast<int>(slot.OwnerId)) == 0) {
            slot.InUse = 0;
            slot.OwnerId = 0;
        }
    }
}

int CQXDevices::CheckProcessStillExists(int /*id*/) {
    return 0;
}
