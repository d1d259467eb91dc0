// FPGA configuration: which file a mode needs, uploading it once, and loading the hardware default
// into an empty FPGA before any board object exists.
#include "board/QXBoard.h"
#include "board/QXFpgaConfig.h"
#include "common/QxCrc32.h"
#include "system/DriverPort.h"
#include "system/SysFunc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The receivers that initialise themselves after an upload.
bool FrontEndInitialisesItself(const _QXDEVICEINFO& info) {
    return QxKind(QxKindOf(info)).retunesItself;
}

// Reads the whole file; false when it cannot be read whole.
bool ReadWholeFile(const char* path, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<size_t>(st.st_size);
    data = std::make_unique<uint8_t[]>(size > 0 ? size : 1);
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    const size_t got = fread(data.get(), 1, size, file);
    const bool more = fgetc(file) != EOF; // the file grew since stat: not the image that was sized
    fclose(file);
    return got == size && !more;
}

void ReportWithPath(const char* text, const std::string& path) {
    char message[512];
    snprintf(message, sizeof message, "%s\r\n%s", text, path.c_str());
    CQXBoard::SetErrorMessage(message);
}

} // namespace

std::string FpgaConfigPath(const char* baseName, _FPGAModeEnum mode) {
    char path[512];
    const int index = mode >= 0 && mode < QX_FPGA_MODE_COUNT ? mode : FPGA_DVB_DEFAULT;
    snprintf(path, sizeof path, "%s%s%s", DriverPort::ConfigFolder().c_str(), baseName,
             QxFpgaModeSuffix[index]);
    return path;
}

std::string CQXBoard::FpgaBaseName(_FPGAModeEnum mode) {
    char baseName[512];
    uint32_t length = sizeof baseName;
    if (mode == FPGA_DVB_DEFAULT)
        GetFpgaDefaultFileName(baseName, length);
    else
        GetFpgaFileName(baseName, length);
    return baseName;
}

int CQXBoard::IsFPGAUpToDate(_FPGAModeEnum mode) {
    m_eCurFpgaMode = mode;
    const std::string baseName = FpgaBaseName(mode);
    const std::string path = FpgaConfigPath(baseName.c_str(), mode);
    printf("\"FPGAFilename=%s\"\n", baseName.c_str());
    printf("fpga *.dv3cfg file: \"%s\"\n", path.c_str());
    m_WantedFpgaFile = path;
    return GetFPGAFirmwareName() == path ? 1 : 0;
}

int CQXBoard::IsFpgaImageLoaded(_FPGAModeEnum mode) {
    const std::string path = FpgaConfigPath(FpgaBaseName(mode).c_str(), mode);
    uint8_t answer[QX_FPGA_IMAGE_RECORD_SIZE] = {};
    unsigned int outLen = sizeof answer;
    // A driver without the request cannot say what the FPGA holds, so the caller loads the image.
    if (!m_Device.Query(QxRequest(QXREQ_FPGA_IMAGE), answer, outLen) || outLen < sizeof answer)
        return 0;
    const QxFpgaImageRecord held = QxGetFpgaImageRecord(answer);
    if (held.length == 0)
        return 0;
    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    if (!ReadWholeFile(path.c_str(), image, size) || size != held.length ||
        QxCrc32(image.get(), size) != held.crc)
        return 0;
    m_eCurFpgaMode = mode;
    m_WantedFpgaFile = path;
    m_LoadedFpgaFile = path;
    return 1;
}

int CQXBoard::ProgramFPGA(_FPGAModeEnum mode) {
    // A disabled device takes no configuration, as it takes no other transfer: an image it already
    // holds does not make it usable, and the failure that disabled it stays the one explained.
    if (GetDeviceEnable() == 0)
        return 0;
    m_bFpgaProgBusy = 1;
    _QXDEVICEINFO info{};
    GetDeviceInfo(&info);
    if (IsFPGAUpToDate(mode)) {
        m_bFpgaProgBusy = 0;
        return 1;
    }
    const std::string path = m_WantedFpgaFile;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        ReportWithPath("FPGA file not found: ", path);
        m_bFpgaProgBusy = 0;
        return 0;
    }
    if (ProgramFPGAFirmware(path.c_str()) == 0) {
        ReportWithPath("Error loading FPGA file:", path);
        m_bFpgaProgBusy = 0;
        return 0;
    }
    // The front end is set up again on a settled image only: a break during the settling leaves that to
    // the settings of the next run.
    const bool settled = mode != FPGA_DVB || HardwareWait(2000) != 0;
    UpdateRegisters(1);
    if (settled && !SysBreakRequested() && !FrontEndInitialisesItself(info)) {
        DvbSource(SRC_INIT, nullptr);
        DvbSource(SRC_RETUNE, nullptr);
    }
    m_bFpgaProgBusy = 0;
    return 1;
}

int CQXBoard::ProgramFPGAFirmware(const char* path) {
    // Counts as loaded before anything can fail.
    m_LoadedFpgaFile = path;
    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    // An image that cannot be read whole is never handed to the driver.
    if (!ReadWholeFile(path, image, size) || size > UINT32_MAX)
        return 0;
    unsigned int outLen = 0;
    if (!m_Device.IoControl(QxRequest(QXREQ_LOAD_FPGA), image.get(), static_cast<unsigned int>(size), nullptr,
                            outLen))
        SetDeviceEnable(0);
    // The modulator's registers may be used only once the new configuration has settled.
    if (QxHasModulator(m_DeviceInfo))
        HardwareHold(1000);
    return GetDeviceEnable();
}

int CQXBoard::IsUSBFPGAProgrammed() {
    uint8_t status = 0;
    unsigned int outLen = 1;
    if (!m_Device.IoControl(QxRequest(QXREQ_FPGA_STATUS), nullptr, 0, &status, outLen))
        return 0;
    return (status & QX_FPGA_STATUS_CONFIGURED) != 0 ? 1 : 0;
}

int ProgramDefaultFPGA(const char* base_name, const char* path) {
    const std::string file = FpgaConfigPath(base_name, FPGA_DVB_DEFAULT);
    const int node = DriverPort::Open(path);
    if (node < 0)
        return 0;
    uint8_t status = 0;
    QxRequestRecord statusRequest = QxPackRequest({nullptr, 0, &status, 1});
    if (DriverPort::Control(node, QxRequest(QXREQ_FPGA_STATUS), statusRequest) < 0) {
        perror("failed executing ioctl call to check if the FPGA is programmed\n");
        DriverPort::Close(node);
        return 0;
    }
    if ((status & QX_FPGA_STATUS_CONFIGURED) != 0) {
        DriverPort::Close(node);
        return 1;
    }
    printf("Load the default FPGA file: %s\n", file.c_str());
    int result = 0;
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        perror("failed to open the default FPGA file\n");
    } else {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            perror("failed to stat the default FPGA file\n");
        } else {
            const auto size = static_cast<size_t>(st.st_size);
            void* map = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
            if (map == MAP_FAILED) {
                perror("failed to create memory map\n");
            } else {
                QxRequestRecord upload = QxPackRequest({map, static_cast<uint32_t>(size), nullptr, 0});
                if (DriverPort::Control(node, QxRequest(QXREQ_LOAD_FPGA), upload) < 0)
                    perror("failed to upload the default FPGA file to the device\n");
                else
                    result = 1;
                munmap(map, size);
            }
        }
        close(fd);
    }
    DriverPort::Close(node);
    return result;
}
