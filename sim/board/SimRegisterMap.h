// The FPGA register space of a simulated board: which window serves which address range, and the
// register access status of the last read and write. Windows are mapped by the board, which owns
// them; a range may be mapped or unmapped as the hardware changes (a window that exists only with some
// FPGA images, for example).
#pragma once

#include "common/QxDriverApi.h"
#include "common/QxFpgaMap.h"
#include "sim/board/SimWindow.h"

#include <cstdint>
#include <vector>

class CSimRegisterMap {
public:
    // Size of the register space and the largest transfer the driver takes.
    static constexpr uint32_t kSpace = QX_FPGA_REG_SPACE;
    static constexpr uint32_t kMaxTransfer = QX_FPGA_MAX_TRANSFER;

    // window serves [first, last]; the range must not overlap a mapped one (false when it does).
    bool Map(uint32_t first, uint32_t last, CSimWindow& window);
    // Removes every range of window.
    void Unmap(const CSimWindow& window);
    // The window serving address, or null.
    CSimWindow* At(uint32_t address) const;

    // One transfer. The caller has checked its bounds against kSpace and kMaxTransfer. A transfer that
    // no single range holds, or that its window rejects, sets the status bit (a failed read answers
    // zeros) and returns the text of the violation; an empty text when it was served.
    std::string Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length);
    std::string Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length);

    // Status bits of the last read and write and those the windows add.
    uint8_t Status() const;
    void ClearStatus() { m_status = 0; }

private:
    struct SRange {
        uint32_t first;
        uint32_t last;
        CSimWindow* window;
    };
    // The range holding all of [address, address + length), or null; why says what is wrong otherwise.
    const SRange* Route(uint32_t address, uint32_t length, std::string& why) const;
    // A transfer's outcome: its direction's error bit set or cleared, and the journal's text on failure.
    std::string Outcome(const char* direction, uint8_t errorBit, uint32_t address, uint32_t length,
                        SSimAccess access);

    std::vector<SRange> m_ranges;
    uint8_t m_status = 0;
};
