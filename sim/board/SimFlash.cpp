/*
 * Models an on-board flash with two images held in memory, loaded from the node folder at
 * construction and written back when changed. The control register steers both directions: while
 * programming is active, play bytes fill the selected image, and while read-back is active, the
 * record stream is filled from one. Programming needs a reset pulse and a length first, in either
 * order, then a control write that raises the active bit, which erases the image. Reaching the
 * length latches completion and uses up both preconditions.
 */
#include "sim/board/SimFlash.h"

#include "common/QxByteOrder.h"
#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Images count from 0 in the code but from 1 on disk: index 0 is flash1.bin.
std::string ImageFile(const std::string& node, int index) {
    return node + "/flash" + std::to_string(index + 1) + ".bin";
}

} // namespace

bool SimNodeFlashImages(const std::string& node, std::array<std::string, SIM_FLASH_IMAGES>& images,
                        std::string& error) {
    for (int i = 0; i < SIM_FLASH_IMAGES; i++) {
        images[i].clear();
        // A file that cannot be found is no error: its image stays empty, which stands for never
        // programmed.
        struct stat st {};
        if (stat(ImageFile(node, i).c_str(), &st) != 0)
            continue;
        if (!SimReadFile(ImageFile(node, i), images[i], error, SIM_FLASH_IMAGE_BYTES))
            return false;
    }
    return true;
}

std::string SimFlashDigest(const std::string& image) {
    // FNV-1a, 64 bits: enough to tell images apart at a glance.
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : image) {
        // Without the cast, a signed char of 0x80 or more would extend its sign and flip the upper
        // bits of the hash too.
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001B3ull;
    }
    // Sixteen hexadecimal digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

CSimFlash::CSimFlash(const std::string& node, const SimBoardConf& conf, const CSimDataPath& data)
    : m_node(node), m_conf(conf), m_data(data) {
    std::string error;
    SimNodeFlashImages(m_node, m_images, error);
}

SSimAccess CSimFlash::Read(const SSimNow&, uint32_t address, uint8_t* data, uint32_t length) {
    if (length != 4)
        return SSimAccess::Rejected("flash registers are read 4 bytes at a time");
    uint32_t value = 0;
    switch (address) {
    case QX_FLASH_CONTROL:
        value = m_control;
        break;
    case QX_FLASH_STATUS:
        value = m_complete ? QX_FLASH_COMPLETE : 0;
        break;
    case QX_FLASH_COUNTER:
        // The counter is 64 bits wide and also counts dropped padding, so the 32-bit register
        // saturates instead of wrapping.
        value = static_cast<uint32_t>(std::min<uint64_t>(m_counter, UINT32_MAX));
        break;
    default:
        return SSimAccess::Rejected("flash register not readable");
    }
    QxPutLE32(data, value);
    return SSimAccess::Served();
}

SSimAccess CSimFlash::Write(const SSimNow&, uint32_t address, const uint8_t* data, uint32_t length) {
    if (length != 4)
        return SSimAccess::Rejected("flash registers are written 4 bytes at a time");
    const uint32_t value = QxGetLE32(data);
    if (address == QX_FLASH_LENGTH) {
        if (value == 0 || value % 2 != 0)
            return SSimAccess::Rejected("flash image length " + std::to_string(value) + " is zero or odd");
        if (value > SIM_FLASH_IMAGE_BYTES)
            return SSimAccess::Rejected("flash image length " + std::to_string(value) + " exceeds the " +
                                        std::to_string(SIM_FLASH_IMAGE_BYTES) + " bytes of an image");
        m_length = value;
        m_lengthSet = true;
        return SSimAccess::Served();
    }
    if (address != QX_FLASH_CONTROL)
        return SSimAccess::Rejected("flash register not writable");
    // Bits 2-3 select the image to program and bits 10-11 the one to read back: 0x404 selects
    // image 1 for both. The fields can hold 2 and 3, so the check below is what keeps the
    // unchecked indexing in TakePlay and SupplyRecord within the array.
    const uint32_t progImage = (value >> 2) & 3;
    const uint32_t readImage = (value >> 10) & 3;
    if (progImage >= SIM_FLASH_IMAGES || readImage >= SIM_FLASH_IMAGES)
        return SSimAccess::Rejected("flash image number other than 0 or 1");
    if ((value & QX_FLASH_PROG_ACTIVE) != 0 && (value & QX_FLASH_READ_ACTIVE) != 0)
        return SSimAccess::Rejected("flash programming and read-back active together");
    // Only the change from inactive to active starts programming, so rewriting the control word
    // while active does not erase again. The test comes before the reset is handled, so the pulse
    // has to arrive in an earlier write than the start.
    const bool startProg = (value & QX_FLASH_PROG_ACTIVE) != 0 && (m_control & QX_FLASH_PROG_ACTIVE) == 0;
    if (startProg && !(m_pulsed && m_lengthSet))
        return SSimAccess::Rejected("flash programming started without a reset pulse and a length");
    if ((value & QX_FLASH_PROG_RESET) != 0) {
        m_counter = 0;
        m_complete = false;
        m_pulsed = true;
    }
    if ((value & QX_FLASH_READ_RESET) != 0)
        m_readBase = m_data.Recording() ? m_data.Position() : 0;
    m_control = value;
    if (startProg) {
        // Erased flash reads as 0xFF. The image takes its final size here, which bounds what
        // TakePlay stores.
        m_images[progImage].assign(m_length, '\xFF');
        m_dirty = true;
        // The erase reaches the node folder now; a failed save is tried again when the board closes.
        std::string error;
        Save(error);
    }
    return SSimAccess::Served();
}

// False means the flash is not programming and leaves the data alone; true with fewer than n bytes
// consumed means it is stalled.
bool CSimFlash::TakePlay(const uint8_t* data, size_t n, size_t& consumed) {
    consumed = 0;
    if ((m_control & QX_FLASH_PROG_ACTIVE) == 0)
        return false;
    std::string& image = m_images[(m_control >> 2) & 3];
    uint64_t take = n;
    // With a stall at 1000 and the counter at 900, a block of 188 gives 100 bytes and the next one
    // none. Comparing first keeps the unsigned subtraction from wrapping.
    if (m_conf.flashStall)
        take = m_counter >= *m_conf.flashStall ? 0 : std::min<uint64_t>(take, *m_conf.flashStall - m_counter);
    // Bytes past the length (the padding of the last block) are taken and dropped.
    if (m_counter < image.size()) {
        // With 900 of 1000 bytes stored, a block of 188 stores 100 and drops 88; the counter still
        // moves on to 1088.
        const uint64_t into = std::min<uint64_t>(take, image.size() - m_counter);
        std::copy(data, data + into, image.begin() + static_cast<std::ptrdiff_t>(m_counter));
        m_dirty = m_dirty || into > 0;
    }
    m_counter += take;
    consumed = static_cast<size_t>(take);
    if (m_counter >= m_length && !m_complete) {
        m_complete = true;
        m_pulsed = false;
        m_lengthSet = false;
    }
    return true;
}

bool CSimFlash::SupplyRecord(uint64_t position, uint8_t* dst, size_t n) {
    if ((m_control & QX_FLASH_READ_ACTIVE) == 0)
        return false;
    const std::string& image = m_images[(m_control >> 10) & 3];
    // A position before the base is served from the start of the image.
    const uint64_t start = position >= m_readBase ? position - m_readBase : 0;
    for (size_t i = 0; i < n; i++) {
        const uint64_t at = start + i;
        uint8_t byte = at < image.size() ? static_cast<uint8_t>(image[at]) : 0xFF;
        // The fault alters only the delivered byte; the stored image stays intact.
        if (m_conf.flashCorrupt && at == *m_conf.flashCorrupt)
            byte ^= 0x5A;
        dst[i] = byte;
    }
    return true;
}

bool CSimFlash::Save(std::string& error) {
    if (!m_dirty)
        return true;
    // Empty images get no file, so a never programmed one still loads as such. The dirty flag
    // falls only after both are done, so a failure makes the next Save write them all again.
    for (int i = 0; i < SIM_FLASH_IMAGES; i++) {
        if (!m_images[i].empty() && !SimWriteFileAtomic(ImageFile(m_node, i), m_images[i], error))
            return false;
    }
    m_dirty = false;
    return true;
}
