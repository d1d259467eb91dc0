// The rest of the program's view of the boards: CQxDeviceList lists, questions and marks the boards of
// the registry; CQxBoardManager refreshes the registry and hands out counted board objects.
#pragma once

#include "board/QXDeviceRecords.h"

#include <cstdint>
#include <memory>

class CQXBoard;
class CQxBoardMap;

// A facade over the registry with no data of its own. The walk positions are shared by all lists.
// Operations taking a handle accept it only when its slot is occupied and carries exactly its name;
// operations taking a name find the first listed slot with that path, ignoring case. Strings returned
// are new arrays that the caller deletes with delete[].
class CQxDeviceList {
public:
    CQxDeviceList() = default;
    virtual ~CQxDeviceList();

    int GetListSize();
    int GetFreeSize();
    int GetFirstBoard(_SBoardOpenParams* p);
    int GetNextBoard(_SBoardOpenParams* p);
    int GetFirstFreeBoard(_SBoardOpenParams* p);
    const char* GetFirstBoardName();
    const char* GetNextBoardName();
    const char* GetFirstFreeBoardName();
    // The handles of every sub-device of p's board, in position order (at most n into out); 1 when
    // there are exactly n.
    int GetInstanceList(_SBoardOpenParams* p, unsigned short n, _SBoardOpenParams* out);

    int CheckBoard(_SBoardOpenParams* p);
    int IsBoardValid(_SBoardOpenParams* p);
    int IsBoardFree(_SBoardOpenParams* p);
    int GetBoardProcessID(_SBoardOpenParams* p, unsigned int& id);
    int GetNumOfInstances(_SBoardOpenParams* p, unsigned short& n);
    int GetOwnInstance(_SBoardOpenParams* p, unsigned short& n);
    int GetUserInstance(_SBoardOpenParams* p, unsigned short& n);
    char* GetFriendlyName(_SBoardOpenParams* p);
    int GetBoardPosition(_SBoardOpenParams* p, _QXDEVICELOCATION* loc);
    char* GetBoardPositionString(_SBoardOpenParams* p);
    long long GetSerialNumber(_SBoardOpenParams* p);
    int GetDeviceType(_SBoardOpenParams* p);
    // The record inside the registry, not a copy.
    _QXDEVICEINFO* GetDeviceInfo(_SBoardOpenParams* p);

    int CheckBoard(const char* name);
    int IsBoardNameValid(const char* name);
    int IsBoardFree(const char* name, unsigned int& id);
    char* GetFriendlyName(const char* name);
    char* GetBoardPositionString(const char* name);
    int GetDeviceType(const char* name);
    long long GetSerialNumber(const char* name);

    // Marks every sub-device of p's board as opened (used non-zero) through p's sub-device, or closed.
    int SetBoardUsed(_SBoardOpenParams* p, int used);
    // Marks the first listed slot with that path only.
    int SetBoardUsed(const char* name, int used);

private:
    int CollectInstances(_SBoardOpenParams* p, unsigned short n, _SBoardOpenParams* out, int& found);

    static int PosByBoardOpenParams; // walk of GetFirstBoard / GetNextBoard
    static int pos;                  // walk of GetFirstBoardName / GetNextBoardName
};

class CQxBoardManager {
public:
    static CQxBoardManager& Instance();

    CQxBoardManager(const CQxBoardManager&) = delete;
    CQxBoardManager& operator=(const CQxBoardManager&) = delete;

    // Refreshes the registry from the nodes present; list reads it afterwards.
    void GetDeviceList(CQxDeviceList& list);
    // The board of the handle with one more reference: the one already held for its position, else a
    // new board (the demo board for a null name, a negative position or a handle naming no board).
    CQXBoard* GetBoard(_SBoardOpenParams* p);
    // The board with that path; the demo board for a null or unknown path.
    CQXBoard* GetBoard(const char* name);
    // Gives one reference back; deletes the board when only the manager's own reference is left.
    void ReleaseBoard(CQXBoard* board);
    // Deletes every board held, highest position first.
    void ReleaseAll();

private:
    friend struct _instcontainer;
    CQxBoardManager();
    ~CQxBoardManager();

    std::unique_ptr<CQxBoardMap> m_pBoardMap;
};
