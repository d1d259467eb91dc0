// The board objects the manager holds, by registry position. The map does not own them.
#pragma once

#include <map>

class CQXBoard;

class CQxBoardMap {
public:
    CQxBoardMap() = default;
    CQxBoardMap(const CQxBoardMap&) = delete;
    CQxBoardMap& operator=(const CQxBoardMap&) = delete;
    virtual ~CQxBoardMap();

    // 1 and board set when key is present; 0 and board unchanged otherwise.
    int LookUp(int key, CQXBoard*& board) const;
    // 0 when key is present (the entry is kept); else adds it and returns 1.
    int Insert(int key, CQXBoard* board);
    void Remove(int key);
    // Removes the entry with the largest key and returns its board; null when empty.
    CQXBoard* RemoveTail();
    // 1 and key set when board is held; 0 otherwise.
    int FindKey(const CQXBoard* board, int& key) const;

private:
    std::map<int, CQXBoard*> m_Boards;
};
