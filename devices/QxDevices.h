// The registry of the boards this process knows: one slot per sub-device with its node path, its
// device-information record and its usage marks. Its positions are the board numbers the user sees.
#pragma once

#include "board/QXDeviceRecords.h"
#include "system/Memmap.h"

#include <cstdint>

constexpr int QX_REGISTRY_SLOTS = 100;
constexpr int QX_HWID_SIZE = 512;
// Version bit of SlotFlags: only slots carrying it are listed and found by name.
constexpr uint16_t QX_SLOT_VERSION = 0x0008;
// Name and nominal size of the registry block.
constexpr char QX_REGISTRY_BLOCK_NAME[] = "QXDEVICESSTORE";
constexpr unsigned int QX_REGISTRY_BLOCK_SIZE = 68816;

// One slot.
class CBoardInfo {
public:
    CBoardInfo();
    CBoardInfo(const CBoardInfo& other);
    CBoardInfo& operator=(const CBoardInfo& other);
    virtual ~CBoardInfo();

    // Empties the slot: no path, zeroed record and marks, Unset as given, Free 1.
    void Clear(int32_t unset);
    // Copies path (at most QX_HWID_SIZE - 1 characters) into HwId; false when it does not fit.
    bool SetHwId(const char* path);

    char HwId[QX_HWID_SIZE];  // node path, the board's name; empty in a free slot
    _QXDEVICEINFO DeviceInfo; // the sub-device's record, completed by the enumeration
    int32_t InUse;            // 1 while the board is open
    int32_t Failed;           // non-zero: removed at the start of every refresh
    uint32_t OwnerId;         // opener while InUse is 1, else 0
    int32_t Unset;            // 1 while the current enumeration has not confirmed the slot
    int32_t Free;             // 1: empty slot
    uint16_t NumOfInstances;  // sub-devices of the board
    uint16_t OwnInstance;     // this sub-device, 1 to NumOfInstances
    uint16_t UserInstance;    // while open: OwnInstance of the sub-device it was opened through
    uint16_t SlotFlags;       // QX_SLOT_VERSION; other bits kept as they are
};

// The whole block: the slots and the header.
struct CQXBoardInfo {
    CBoardInfo Slots[QX_REGISTRY_SLOTS];
    int32_t NextFree;  // slot the next Insert fills, -1 when full
    int32_t StartPos;  // first listed position as last computed by GetStartPosition
    int32_t SlotCount; // occupied slots
};

class CQXDevices {
public:
    CQXDevices();
    CQXDevices(const CQXDevices&) = delete;
    CQXDevices& operator=(const CQXDevices&) = delete;
    virtual ~CQXDevices();

    // Every access is bracketed by OpenMMF(0) and CloseMMF().
    void OpenMMF(int flag);
    void CloseMMF();
    void ClearMMFVariables(CQXBoardInfo* block);
    void ClearVariables();
    int RemoveAll();

    int GetCount();
    int GetFreeCount();
    int GetAt(int position, CBoardInfo** out);
    int FindFirstPosition();
    int FindNextPosition(int position);
    int GetStartPosition();
    int GetNextAccos(int& position, CBoardInfo** out);

    // The position the record was stored at; -1 without a block or when full.
    int Insert(CBoardInfo rec);
    int SetAt(int position, CBoardInfo rec);
    int RemovePosition(int& position);
    int FindNextFreePosition();

    int CheckDvsVersion(int position, int flag);
    // Lowest position whose HwId equals key's ignoring case (and that carries the version bit unless
    // flag is set); the slot is copied into key. -1 when none.
    int Find(CBoardInfo& key, int flag);
    int FindNext(int position, CBoardInfo& key, int flag);
    // Substring search, both sides upper-cased; backslashes of pattern become '#' in place.
    int FindOnHwID(char* pattern, int flag);
    int FindNextOnHwID(char* pattern, int flag);

    int ResetDeleteDevice();
    void DeleteFailDevices();
    void DeleteDevicesUnset();
    void DeleteDevicesProcessEnded();
    // Whether the process with this identifier still runs: never known here, so 0.
    static int CheckProcessStillExists(int id);

private:
    bool Occupied(int position) const;
    bool Listed(int position) const;
    int FindFrom(int first, CBoardInfo& key, int flag);
    int FindOnHwIDFrom(int first, char* pattern, int flag);

    CMemMapFile m_MemMap;
    CQXBoardInfo* m_pBlock = nullptr; // null when no block could be reserved
    bool m_bConstructed = false;      // the slots were constructed in the block by this object
    int IterPos = 0;                  // position returned by the last GetNextAccos
    int SearchPos = 0;                // position after the last match of the name search
};

// The process's registry. It is defined beside the board manager, so that it is constructed before the
// manager and destroyed after it.
extern CQXDevices g_StoreDeviceLst;
