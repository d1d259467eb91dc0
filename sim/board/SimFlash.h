// The flash memory of the board model that keeps its two FPGA images on board, and its programming
// window at 0xB0-0xBF. While programming is active the play stream writes into the selected image;
// while read-back is active the record stream delivers it. The images persist in the node folder.
#pragma once

#include "common/QxFpgaMap.h"
#include "sim/board/SimDataPath.h"
#include "sim/board/SimModels.h"
#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"

#include <array>
#include <cstdint>
#include <string>

// Product identifier of the model with the flash.
constexpr uint16_t SIM_FLASH_PRODUCT = 0x0141;
constexpr int SIM_FLASH_IMAGES = 2;
// Room of each image in the flash: a longer image length is refused.
constexpr uint32_t SIM_FLASH_IMAGE_BYTES = 16u << 20;

inline bool SimHasFlash(const SimBoardConf& conf) {
    return SimModelOf(conf).flash;
}

// The stored images of a node (empty when never programmed); false when a file cannot be read.
bool SimNodeFlashImages(const std::string& node, std::array<std::string, SIM_FLASH_IMAGES>& images,
                        std::string& error);
// A short hexadecimal digest of an image for `qxsim show`.
std::string SimFlashDigest(const std::string& image);

class CSimFlash final : public CSimWindow, public CSimStreamHook {
public:
    static constexpr uint32_t kFirst = QX_FPGA_FLASH;
    static constexpr uint32_t kLast = QX_FPGA_FLASH_END;

    CSimFlash(const std::string& node, const SimBoardConf& conf, const CSimDataPath& data);

    const char* Name() const override { return "flash window"; }
    SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) override;
    SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) override;
    // The flash programs what it takes at once, so it leaves the play FIFO; a stalled flash takes no
    // more, and what it refuses stays in the FIFO until play stops.
    bool TakePlay(const uint8_t* data, size_t n, size_t& consumed) override;
    bool SupplyRecord(uint64_t position, uint8_t* dst, size_t n) override;

    // Writes changed images into the node folder. An erase is written at once, so a program that dies
    // after it leaves the image erased, as a real flash would be.
    bool Save(std::string& error);

private:
    const std::string m_node;
    const SimBoardConf& m_conf;
    const CSimDataPath& m_data;
    std::array<std::string, SIM_FLASH_IMAGES> m_images;
    bool m_dirty = false;
    uint32_t m_control = 0;
    uint32_t m_length = 0;
    uint64_t m_counter = 0;
    bool m_complete = false;
    // A reset pulse and a length write since the last completion: programming may start.
    bool m_pulsed = false;
    bool m_lengthSet = false;
    uint64_t m_readBase = 0; // record position at which the read-back starts
};
