// Named memory: a block reserved under a name. On this platform the block is ordinary memory of the
// process, so every process has its own; there is no block of another process to attach to.
#pragma once

#include <memory>

class CMemMapFile {
public:
    CMemMapFile() = default;
    CMemMapFile(const CMemMapFile&) = delete;
    CMemMapFile& operator=(const CMemMapFile&) = delete;
    // Releases the block.
    virtual ~CMemMapFile();

    // Reserves size bytes (contents undefined); 0 when a block exists already or no memory is left.
    // name and flag are not used here.
    int MapMemory(const char* name, unsigned int size, int flag);
    // Always 0: there is no block of another process.
    int MapExistingMemory(const char* name, unsigned int size, int flag);
    // The block, marked open; null when there is none. timeout is not used here.
    void* Open(unsigned int timeout);
    // Marks the block closed; it stays valid. Returns 0.
    int Close();

    int IsOpen() const { return m_bOpened; }

private:
    std::unique_ptr<unsigned char[]> m_pBlock;
    int m_bOpened = 0;
    unsigned int m_nMappedSize = 0; // nothing is mapped from a file here
};
