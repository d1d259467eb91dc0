#include "system/Memmap.h"

#include <new>

CMemMapFile::~CMemMapFile() = default;

int CMemMapFile::MapMemory(const char* /*name*/, unsigned int size, int /*flag*/) {
    if (m_pBlock)
        return 0;
    // No exception leaves here: a failed reservation leaves the object without a block.
    m_pBlock.reset(new (std::nothrow) unsigned char[size]);
    m_nMappedSize = 0;
    return m_pBlock ? 1 : 0;
}

int CMemMapFile::MapExistingMemory(const char* /*name*/, unsigned int /*size*/, int /*flag*/) {
    return 0;
}

void* CMemMapFile::Open(unsigned int /*timeout*/) {
    m_bOpened = 1;
    return m_pBlock.get();
}

int CMemMapFile::Close() {
    m_bOpened = 0;
    return 0;
}
