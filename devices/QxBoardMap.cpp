/*
 * Keeps board pointers in a std::map ordered by position, so the demo board's -1 sorts first and
 * RemoveTail hands it out last.
 */
#include "devices/QxBoardMap.h"

#include <iterator>

CQxBoardMap::~CQxBoardMap() = default;

int CQxBoardMap::LookUp(int key, CQXBoard*& board) const {
    const auto it = m_Boards.find(key);
    if (it == m_Boards.end())
        return 0;
    board = it->second;
    return 1;
}

int CQxBoardMap::Insert(int key, CQXBoard* board) {
    return m_Boards.emplace(key, board).second ? 1 : 0;
}

void CQxBoardMap::Remove(int key) {
    m_Boards.erase(key);
}

CQXBoard* CQxBoardMap::RemoveTail() {
    if (m_Boards.empty())
        return nullptr;
    const auto last = std::prev(m_Boards.end());
    CQXBoard* board = last->second;
    m_Boards.erase(last);
    return board;
}

int CQxBoardMap::FindKey(const CQXBoard* board, int& key) const {
    // The map is keyed by position, so finding a board by pointer takes a scan. Pointers are only
    // compared, never dereferenced.
    for (const auto& [k, b] : m_Boards) {
        if (b == board) {
            key = k;
            return 1;
        }
    }
    return 0;
}
