/*
 * Builds the software side of one board and routes calls to the parts it owns. The constructor
 * opens and claims the node, restores the register image, then creates the buses, the modulator
 * and the single front end chosen by SelectFrontEnd; the destructor stores the state and takes the
 * parts down in dependency order. Front-end traffic passes through DvbSource, which hands the code
 * to the front end, feeds constellation points into the signal-quality accumulator and merges
 * modulator and bus failures into one result. The error text and the front-end error code are
 * process-wide, so the last board to set them wins. Flash updates are forwarded to two helper
 * objects.
 */
#include "board/QXBoard.h"

#include "board/DVBSource_Error.h"
#include "board/IIRFilter.h"
#include "board/QXFPGAUpdate.h"
#include "board/QXSAFirmUpdateLinux.h"
#include "board/SigQuality.h"
#include "bus/ModulatorTerrestrial.h"
#include "bus/QXi2c.h"
#include "bus/QXi2cExt.h"
#include "bus/QXi2cFX2.h"
#include "common/QxDriverApi.h"
#include "modulator/ModAtsc.h"
#include "modulator/ModDvbC.h"
#include "modulator/ModDvbS2.h"
#include "modulator/ModDvbT.h"
#include "receiver/AlpsBSBE.h"
#include "receiver/AlpsTDHD1.h"
#include "receiver/AlpsTDHE1.h"
#include "receiver/EDS10120.h"
#include "receiver/Nxt200xReceiver.h"
#include "receiver/RecvChips.h"
#include "receiver/RecvCxd2820.h"
#include "receiver/RecvIsdbT.h"
#include "system/SysFunc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

int m_DVBSourceError = 0;

namespace {

char s_ErrorString[512];
// Only the pointer marks a message as pending. The characters stay in s_ErrorString after the
// message has been taken.
const char* s_pErrStr = nullptr; // s_ErrorString while a message is pending

// Copies a NUL-terminated name of at most 30 characters into a caller's buffer of len bytes.
int CopyName(const char (&name)[30], char* buf, uint32_t& len) {
    // The name may fill all 30 bytes without a terminator, so the scan is bounded by the array.
    // With len = 8 and a 12-character name, 7 characters and the NUL are written and len becomes
    // 7: the result does not count the terminator. With len = 0 the buffer is not touched and the
    // result is 0.
    const size_t length = strnlen(name, sizeof name);
    const size_t copied = len > 0 ? std::min<size_t>(length, len - 1) : 0;
    if (len > 0) {
        memcpy(buf, name, copied);
        buf[copied] = '\0';
    }
    len = static_cast<uint32_t>(copied);
    return static_cast<int>(copied);
}

// Passes the receiver on, and turns a null one into a pending error message. The refusal is taken
// by reference because the creating call in the other argument writes it: a copy could be made
// before that call has run and would then be empty.
std::unique_ptr<CDvbSource> Claimed(std::unique_ptr<CDvbSource> receiver, const std::string& refusal) {
    if (!receiver)
        CQXBoard::SetErrorMessage(refusal.c_str());
    return receiver;
}

// The front ends are built one kind at a time; a kind without its class yet gets no front end, so
// its board answers every front-end code with a failure rather than a pretended success.
// The receivers wait on the board's clock through wait; the CXD2820 and ISDB-T receivers sit on the
// extended master.
std::unique_ptr<CDvbSource> CreateFrontEnd(const SFrontEndChoice& choice, CModulatorInterface* modulator,
                                           CI2cBus* i2c, CI2cBus* i2cFX2, CI2cBus* extended,
                                           const std::function<void(uint32_t)>& wait) {
    // Filled by the creating functions below when they give no receiver, and read by Claimed in
    // the same expression.
    std::string refusal;
    switch (choice.kind) {
    case EFrontEnd::ModDvbS2:
        return std::make_unique<CModDvbS2>(modulator);
    case EFrontEnd::ModDvbC:
        return std::make_unique<CModDvbC>(modulator, choice.arg1);
    case EFrontEnd::ModDvbT:
        return std::make_unique<CModDvbT>(modulator, choice.arg1, choice.arg2);
    case EFrontEnd::ModAtsc:
        return std::make_unique<CModAtsc>(modulator, choice.arg1, static_cast<uint16_t>(choice.arg2));
    case EFrontEnd::AlpsTDHD1:
        return std::make_unique<CAlpsTDHD1>(i2c, wait);
    case EFrontEnd::AlpsTDHD1Usb:
        return std::make_unique<CAlpsTDHD1>(i2cFX2, wait);
    case EFrontEnd::Nxt200x:
        return std::make_unique<CNxt200xReceiver>(i2c, wait);
    // The receivers of a family that allows one per process: a second board gets no front end, and the
    // refusal becomes its error message.
    case EFrontEnd::AlpsTDHE1:
        return Claimed(RecvCreateAlpsTDHE1(i2c, wait, refusal), refusal);
    case EFrontEnd::RecvDvbC:
    case EFrontEnd::RecvDvbT:
    case EFrontEnd::RecvDvbT2:
        return Claimed(RecvCreateCxd2820(choice.kind, extended, refusal, wait), refusal);
    case EFrontEnd::EDS10120:
        return Claimed(RecvCreateEds10120(i2c, wait, refusal), refusal);
    case EFrontEnd::RecvIsdbT:
        return Claimed(RecvCreateIsdbT(extended, refusal, wait), refusal);
    case EFrontEnd::AlpsBSBE:
        return std::make_unique<CAlpsBSBE>(i2c, wait);
    case EFrontEnd::None:
        break;
    }
    return nullptr;
}

} // namespace

SFrontEndChoice SelectFrontEnd(const _QXDEVICEINFO& info) {
    const uint8_t type = info.DeviceType;
    // This type is settled before the table of kinds is asked.
    if (type == 0xFF)
        return {EFrontEnd::None};
    const EFrontEnd frontEnd = QxKind(QxKindOf(info)).frontEnd;
    // The modulators' variant flags and second arguments follow the board type.
    switch (frontEnd) {
    case EFrontEnd::ModDvbC:
        return {frontEnd, (type == 0x2C || type == 0x2D || type == 0x45) ? 0 : 1};
    case EFrontEnd::ModAtsc:
        if (type == 0x2C)
            return {frontEnd, 0, 160};
        if (type == 0x48)
            return {frontEnd, 0, 60};
        return {frontEnd, 1, 160};
    // The ModTerr test outranks the board type: type 0x2C with ModTerr 3 gives the arguments 1, 1,
    // while the same type with another ModTerr gives 0, 0.
    case EFrontEnd::ModDvbT:
        if (info.ModTerr == 3)
            return {frontEnd, 1, 1};
        return {frontEnd, (type == 0x2C || type == 0x2E) ? 0 : 1, 0};
    // These kinds take no arguments. They are listed instead of covered by a default, so a
    // compiler that checks switches over enumerations can point out a newly added kind.
    case EFrontEnd::None:
    case EFrontEnd::Nxt200x:
    case EFrontEnd::RecvDvbC:
    case EFrontEnd::AlpsTDHE1:
    case EFrontEnd::EDS10120:
    case EFrontEnd::AlpsBSBE:
    case EFrontEnd::AlpsTDHD1Usb:
    case EFrontEnd::RecvDvbT2:
    case EFrontEnd::RecvIsdbT:
    case EFrontEnd::RecvDvbT:
    case EFrontEnd::AlpsTDHD1:
    case EFrontEnd::ModDvbS2:
        break;
    }
    return {frontEnd};
}

// The order of the steps matters: node, register image, buses and modulator, reset pulse, front
// end, stored settings, updaters. A failed open or claim does not end the construction; the
// helpers are still built and the reason is kept for GetOpenFailure.
CQXBoard::CQXBoard(_SBoardOpenParams* params, _QXDEVICEINFO* info) {
    pthread_mutex_init(&m_RefLock, nullptr);
    pthread_mutex_lock(&m_RefLock);
    m_nRefCount++;
    pthread_mutex_unlock(&m_RefLock);

    m_Regs.hMutex = SysCreateMutex();
    m_hBoardMutex = SysCreateMutex();
    m_pSigQuality = std::make_unique<CSigQuality>();
    m_pSigQuality->Init(200);
    m_DVBSourceError = 0;
    {
        CQxRegisters regs(this);
        regs.Reset();
    }
    // Without a device record or a path the board stays a shell: buses, front end and updaters
    // remain null. That is why the methods below test those pointers before they use them.
    if (info == nullptr || params == nullptr || params->pDevicePath == nullptr)
        return;

    const size_t pathLength = strlen(params->pDevicePath);
    m_pDevicePath = std::make_unique<char[]>(pathLength + 1);
    memcpy(m_pDevicePath.get(), params->pDevicePath, pathLength + 1);
    m_DeviceInfo = *info;
    // The copy keeps our own path, so the board never depends on the caller's string.
    m_OpenParams = {m_pDevicePath.get(), params->nIndex};

    m_Device.Open(m_pDevicePath.get());
    if (!m_Device.IsOpen())
        m_OpenFailure = std::string("Cannot open the board ") + m_pDevicePath.get() + ": " + strerror(errno);
    // One process drives a board at a time: a board another process holds is left alone, as a node
    // that did not open.
    if (m_Device.IsOpen() && m_Device.Claim() == 0) {
        printf("Device is in use by another process (%s)\n", m_pDevicePath.get());
        m_OpenFailure = std::string("The board ") + m_pDevicePath.get() + " is in use by another process";
        m_Device.Close();
    }
    // A USB board counts as enabled only if its FPGA already holds a configuration; any other
    // board starts enabled.
    m_bDeviceEnable = m_DeviceInfo.UsbDevice != 0 ? IsUSBFPGAProgrammed() : 1;
    m_pBitrateFilter = std::make_unique<CIIRFilter>();
    InitBitrateFilter(100);
    m_pPrivateCache = std::make_unique<uint8_t[]>(248);
    // The stored settings are checked before ReStoreFpgaRegs(0) may take them over. The verdict in
    // m_bChecksumFailed is used again further down, once there is a front end whose records can be
    // reset too.
    EepromChecksumValidate();
    ReStoreFpgaRegs(0);
    UpdateRegisters(1);
    GetRegisters();

    m_pI2c = std::make_unique<CQXi2c>(this);
    m_pI2cFX2 = std::make_unique<CQXi2cFX2>(this);
    m_pI2cExt = std::make_unique<CQXi2cExt>(this);
    m_pModulator = std::make_unique<CModulatorTerrestrial>(this);

    if (m_DeviceInfo.RxSat != 0 || m_DeviceInfo.RxCable != 0 || m_DeviceInfo.RxTerr != 0) {
        // Front-end reset pulse.
        CQxRegisters regs(this);
        // The pulse comes before the front end is created, so its constructor and its first info
        // request meet chips that have been reset. HardwareHold is used because a break must not
        // shorten the pulse.
        regs.Pulse(QX_F_FRONTEND_RESET, [this] { HardwareHold(100); });
    }

    // The front end receives plain pointers to the modulator and the buses, and a wait function
    // bound to this board. All of them must therefore exist before it and outlive it.
    m_pFrontEnd = CreateFrontEnd(SelectFrontEnd(m_DeviceInfo), m_pModulator.get(), m_pI2c.get(),
                                 m_pI2cFX2.get(), m_pI2cExt.get(), [this](uint32_t ms) { HardwareWait(ms); });
    m_StoredFrontEnd = {};
    AttachFrontEnd();
    // This has to follow the creation of the front end, because the reset of its records is sent
    // through DvbSource.
    if (m_bChecksumFailed)
        ResetStoredFrontEnd();
    m_pFpgaUpdate = std::make_unique<CQXFPGAUpdate>(this, &m_Device, m_DeviceInfo);
    m_pSAFirmUpdate = std::make_unique<CQXSAFirmUpdate>(this, &m_Device, m_DeviceInfo);
}

void CQXBoard::AttachFrontEnd() {
    if (!m_pFrontEnd)
        return;
    // The record starts zeroed, so a front end that fills in nothing yields type 0 and full scales
    // of 0 instead of random values.
    src_frontend_info frontEnd{};
    m_pFrontEnd->IoCtl(SRC_GET_INFO, &frontEnd);
    m_pSigQuality->SetFrontendType(static_cast<int>(frontEnd.type));
    m_pSigQuality->SetConstIQBounds(frontEnd.i_full_scale, frontEnd.q_full_scale);
    // Taken and dropped: a bus failure while the front end described itself is no failure of the
    // board's first front-end call.
    if (m_pI2c)
        m_pI2c->GetI2CError();
}

// Looks at the first and the extended bus without clearing anything, so it can be asked
// repeatedly; TakeI2cLoss does the clearing. The bridge bus is not part of the answer, and a board
// without buses reports no loss.
bool CQXBoard::I2cLost() const {
    return (m_pI2c && m_pI2c->FirstLoss().fault != EQxI2cFault::None) ||
           (m_pI2cExt && m_pI2cExt->FirstLoss().fault != EQxI2cFault::None);
}

std::string CQXBoard::TakeI2cLoss() {
    int bus = 1;
    SQxI2cLoss loss;
    // Bus 1 has precedence: if both buses hold a loss, bus 1's is the one reported.
    if (m_pI2c && m_pI2c->FirstLoss().fault != EQxI2cFault::None) {
        loss = m_pI2c->FirstLoss();
    } else if (m_pI2cExt && m_pI2cExt->FirstLoss().fault != EQxI2cFault::None) {
        loss = m_pI2cExt->FirstLoss();
        bus = 2;
    } else {
        return {};
    }
    // The record was copied above, so both buses can be cleared now. Clearing both is what makes
    // the next call return an empty text, even if each of them had lost a transfer.
    if (m_pI2c)
        m_pI2c->ForgetLoss();
    if (m_pI2cExt)
        m_pI2cExt->ForgetLoss();
    char number[24];
    // An address of 0 means that none is known, and the device is then named by its index. Address
    // 0x0f gives "device 0x0f"; address 0 with index 3 gives "device index 3".
    if (loss.address != 0)
        snprintf(number, sizeof number, "0x%02x", loss.address);
    else
        snprintf(number, sizeof number, "index %u", loss.index);
    std::string device = std::string("device ") + number;
    if (const char* chip = RecvChipName(SelectFrontEnd(m_DeviceInfo).kind, loss.address))
        device += std::string(" (") + chip + ")";
    std::string text = "I2C bus " + std::to_string(bus) + ": ";
    switch (loss.fault) {
    case EQxI2cFault::Busy:
        text += "the bus stays busy; a transfer with " + device + " did not complete";
        break;
    case EQxI2cFault::NoAnswer:
        text += "no answer from " + device;
        break;
    case EQxI2cFault::Refused:
        text += device + " did not acknowledge a byte";
        break;
    case EQxI2cFault::BusFault:
        text += "bus fault in a transfer with " + device;
        break;
    // Takes the faults not named above. EQxI2cFault::None does not get here, since that case has
    // already returned an empty text.
    default:
        text += "the master refused a command for " + device;
        break;
    }
    return text;
}

void CQXBoard::ResetStoredFrontEnd() {
    // The records that failed the checksum are replaced now, so the area is closed over the defaults
    // and not over them.
    const char* what = "the stored control words were reset to their defaults";
    // Without a front end only the control words are reported. DvbSource returns 1 on success, so
    // a non-zero result means that the front end's records were reset as well.
    if (m_pFrontEnd)
        what = DvbSource(SRC_RESET_CONFIG, nullptr) != 0
                   ? "the stored control words and front-end settings were reset to their defaults"
                   : "the stored control words were reset to their defaults; the front end's stored "
                     "settings could not be reset";
    m_OpenWarning = std::string("the stored settings of the board ") + m_pDevicePath.get() +
                    " did not match their checksum: " + what;
}

CQXBoard::~CQXBoard() {
    // A board that is gone is not asked again: what it held is lost with it.
    if (!Gone()) {
        // The control words are stored first, because the checksum written next has to cover them.
        StoreFpgaRegs();
        EepromChecksumSet();
    }
    m_pPrivateCache.reset();
    m_pBitrateFilter.reset();
    // The front end goes before the buses and the modulator it points to. The updaters hold a
    // pointer to m_Device, so the node is closed after they are gone.
    m_pFrontEnd.reset();
    m_pI2c.reset();
    m_pI2cFX2.reset();
    m_pI2cExt.reset();
    m_pModulator.reset();
    m_pDevicePath.reset();
    m_pSigQuality.reset();
    m_pFpgaUpdate.reset();
    m_pSAFirmUpdate.reset();
    SysDestroyMutex(m_Regs.hMutex);
    SysDestroyMutex(m_hBoardMutex);
    pthread_mutex_destroy(&m_RefLock);
    m_Device.Close();
}

void CQXBoard::AddRef() {
    pthread_mutex_lock(&m_RefLock);
    m_nRefCount++;
    pthread_mutex_unlock(&m_RefLock);
}

int CQXBoard::Release() {
    pthread_mutex_lock(&m_RefLock);
    // The count starts at 1 in the constructor and is put back to 1 when it would reach 0. The
    // result is therefore 1 both when 2 falls to 1 and when the last reference is dropped.
    if (--m_nRefCount < 1)
        m_nRefCount = 1;
    const int count = m_nRefCount;
    pthread_mutex_unlock(&m_RefLock);
    return count;
}

void CQXBoard::SetErrorMessage(const char* text) {
    // The text is passed as an argument and not as the format, so percent signs in it stay
    // literal. A message still pending is overwritten.
    snprintf(s_ErrorString, sizeof s_ErrorString, "%s", text);
    s_pErrStr = s_ErrorString;
}

// The pointer leads into the shared buffer and is valid until the next SetErrorMessage changes the
// text; a caller that needs it longer must copy it.
const char* CQXBoard::GetLastErrorString() {
    const char* pending = s_pErrStr;
    s_pErrStr = nullptr;
    return pending;
}

int CQXBoard::GetFriendlyName(char* buf, uint32_t& len) {
    return CopyName(m_DeviceInfo.FriendlyName, buf, len);
}

int CQXBoard::GetFpgaFileName(char* buf, uint32_t& len) {
    return CopyName(m_DeviceInfo.FpgaFileName, buf, len);
}

int CQXBoard::GetFpgaDefaultFileName(char* buf, uint32_t& len) {
    return CopyName(m_DeviceInfo.FpgaDefaultFileName, buf, len);
}

int CQXBoard::GetBoardId(uint32_t& id) {
    id = 0;
    return 1;
}

int CQXBoard::GetDeviceInfo(_QXDEVICEINFO* out) {
    *out = m_DeviceInfo;
    return 1;
}

int CQXBoard::ResetDevice() {
    unsigned int outLen = 0;
    return m_Device.IoControl(QxRequest(QXREQ_RESET_DEVICE), nullptr, 0, nullptr, outLen);
}

_FPGAModeEnum CQXBoard::GetCurFPGAMode() {
    return m_eCurFpgaMode;
}

const std::string& CQXBoard::GetFPGAFirmwareName() const {
    return m_LoadedFpgaFile;
}

// Returns 1 for success and 0 for failure, the reverse of the front end's IoCtl, where 0 is
// success. The cause of a failure is left in m_DVBSourceError. Without a front end the call
// returns 0 and leaves that code as it was.
int CQXBoard::DvbSource(uint32_t code, void* param) {
    if (!m_pFrontEnd)
        return 0;
    m_DVBSourceError = 0;
    int32_t r = 0;
    switch (code) {
    case SRC_GET_CONSTELLATION: {
        // Only points the front end handed over count: the caller's answer fields start empty, so a
        // front end without a constellation (every modulator) adds nothing. A receiver that failed but
        // still handed over points (a stale or partly read buffer) has them taken as they are.
        auto* constellation = static_cast<src_frontend_info*>(param);
        if (constellation != nullptr) {
            constellation->constellation_count = 0;
            constellation->constellation_points = nullptr;
        }
        r = m_pFrontEnd->IoCtl(code, param);
        if (constellation == nullptr || constellation->constellation_points == nullptr)
            break;
        // The points are added whatever r says; r still decides the result of the call after the
        // switch.
        for (uint32_t i = 0; i < constellation->constellation_count; i++)
            m_pSigQuality->Add(constellation->constellation_points[i].I,
                               constellation->constellation_points[i].Q);
        m_pSigQuality->SetConstIQBounds(constellation->i_full_scale, constellation->q_full_scale);
        break;
    }
    case SRC_GET_SIGNAL_QUALITY: {
        // The modulation the points belong to, as the front end reports it.
        src_frontend_parameters tuned{};
        m_pFrontEnd->IoCtl(SRC_GET_FRONTEND, &tuned);
        // Stays 0 for a front end that is neither cable nor terrestrial.
        uint32_t modulation = 0;
        if (m_pSigQuality->GetFrontendType() == SRC_TYPE_CABLE)
            modulation = tuned.word[SRC_PARAM_MODULATION_QAM];
        else if (m_pSigQuality->GetFrontendType() == SRC_TYPE_TERRESTRIAL)
            modulation = tuned.word[SRC_PARAM_MODULATION_OFDM];
        m_pSigQuality->SetModulationMode(static_cast<src_modulation>(modulation));
        // The caller must pass a record here, as it is written without a null test.
        auto* quality = static_cast<_SSignalQuality*>(param);
        // Without a grid of ideal levels (a level spacing of 0 or less) there is no measurement, which
        // is told apart from a measured 0.
        const bool measured = !m_pSigQuality->IsEmpty() && m_pSigQuality->HasGrid();
        quality->bValid = measured ? 1 : 0;
        quality->fEVM = 0.0;
        quality->fMER = 0.0;
        if (measured) {
            quality->fEVM = m_pSigQuality->ComputeEVMperc();
            // The error vector magnitude is a percentage of the reference, so 100 / EVM is an
            // amplitude ratio and takes the factor 20: an EVM of 10 % gives 20 dB, and 1 % gives
            // 40 dB.
            quality->fMER = 20.0 * std::log10(100.0 / quality->fEVM);
        }
        // Having nothing to measure is no failure; the caller sees it in bValid. A silent
        // modulator or a pending bus error can still fail the call below.
        r = 0;
        break;
    }
    case SRC_RETUNE:
        // Repeats the last SRC_SET_FRONTEND. Before the first one this is the zeroed record from
        // the constructor.
        r = m_pFrontEnd->IoCtl(SRC_SET_FRONTEND, &m_StoredFrontEnd);
        break;
    case SRC_SET_FRONTEND:
        r = m_pFrontEnd->IoCtl(code, param);
        // The record is kept even when the tuning failed, so a later retune tries the same request
        // again. It is copied after the call, with any changes the front end made to it. The
        // caller must supply a complete src_frontend_parameters.
        memcpy(&m_StoredFrontEnd, param, sizeof m_StoredFrontEnd);
        break;
    default:
        r = m_pFrontEnd->IoCtl(code, param);
        break;
    }
    // A modulator that stopped answering on its register mailbox fails the code, whatever the front end
    // made of the failed transfers.
    if (ModulatorNotAnswering() != 0) {
        m_DVBSourceError = 1;
        return 0;
    }
    // The pending code is taken on each call that gets here, so it cannot fail a later one. It
    // takes precedence over r: a front end that reported success still fails if its bus did not.
    // Only the first bus is asked; trouble on the others counts through r.
    if (m_pI2c) {
        m_DVBSourceError = m_pI2c->GetI2CError();
        if (m_DVBSourceError != 0)
            return 0;
    }
    if (r == 0)
        return 1;
    // The front end failed without a pending bus error, so the general code is used.
    m_DVBSourceError = 1;
    return 0;
}

void CQXBoard::HardwareHold(uint32_t ms) {
    const uint32_t start = SysGetTickCount();
    if (HardwareWait(ms) != 0)
        return;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. With a hold of 100 ms cut short after 32 ms, the remaining 68 ms are slept here.
    const uint32_t passed = SysGetTickCount() - start;
    if (passed < ms)
        SysSleepWhole(ms - passed);
}

int CQXBoard::ModulatorNotAnswering() {
    return m_pModulator && m_pModulator->ModNoAnswer() != 0 ? 1 : 0;
}

int CQXBoard::IsUsbDevice() {
    return m_DeviceInfo.UsbDevice != 0 ? 1 : 0;
}

int CQXBoard::IsUsbDeviceHighSpeed() {
    // A board that is not on USB answers 1, so callers do not treat it as a slow link.
    if (m_DeviceInfo.UsbDevice == 0)
        return 1;
    // Preset to 0, so a request that delivers nothing reads as not high speed.
    uint8_t speed = 0;
    unsigned int outLen = 1;
    m_Device.IoControl(QxRequest(QXREQ_USB_SPEED), nullptr, 0, &speed, outLen);
    return speed != 0 ? 1 : 0;
}

int CQXBoard::GetBcdDevice() {
    return m_DeviceInfo.BcdDevice;
}

int CQXBoard::GetDeviceEnable() {
    return m_bDeviceEnable;
}

void CQXBoard::SetDeviceEnable(int enable) {
    m_bDeviceEnable = enable;
}

uint8_t* CQXBoard::GetAPIVersion() {
    return new uint8_t[4]{4, 38, 0, 0};
}

const char* CQXBoard::GetAPIFileLocation() {
    return nullptr;
}

uint8_t* CQXBoard::GetDriverVersion() {
    return nullptr;
}

int CQXBoard::GetDeviceType() {
    return m_DeviceInfo.DeviceType;
}

uint64_t CQXBoard::GetSerialNumber() {
    return static_cast<uint64_t>(m_DeviceInfo.SerialNumber);
}

int CQXBoard::GetDeviceLocation(_QXDEVICELOCATION* out) {
    // A USB board has no slot record to give: the result is 0 and the output is left alone.
    // GetDeviceLocationString serves both kinds.
    if (m_DeviceInfo.UsbDevice != 0)
        return 0;
    *out = m_DeviceInfo.Location;
    return 1;
}

int CQXBoard::GetDeviceLocationString(char* buf, uint32_t& len) {
    // len is the capacity of buf on entry; the text is cut to fit.
    const uint8_t* b = m_DeviceInfo.Location.b;
    char text[64];
    if (m_DeviceInfo.UsbDevice != 0)
        snprintf(text, sizeof text, "Hub %u, Port %u", b[3], b[0]);
    else
        snprintf(text, sizeof text, "Slot %u (%u,%u,%u)", b[3], b[0], b[1], b[2]);
    if (len > 0)
        snprintf(buf, len, "%s", text);
    // Reports the size the whole text needs with its terminator, even if it was cut, unlike the
    // name getters above. "Slot 2 (3,0,1)" has 14 characters, so len becomes 15; a buffer of 8
    // bytes then holds "Slot 2 ".
    len = static_cast<uint32_t>(strlen(text) + 1);
    return 1;
}

// The USB bridge's I2C has no requests of its own on a hardware board: every bridge transfer fails, and
// the bus over it reports the failure to its front end.
int CQXBoard::GetI2cFX2(uint8_t*, uint32_t) {
    return 0;
}

int CQXBoard::SetI2cFX2(uint8_t*, uint32_t) {
    return 0;
}

int CQXBoard::SetI2cFX2Adrs(uint8_t, uint8_t) {
    return 0;
}

int CQXBoard::GetDVBSourceError() {
    return m_DVBSourceError;
}

const char* CQXBoard::GetDVBSourceErrorString() {
    // Keeps the index inside the table of five texts: 3 selects its own text, while 7 or a
    // negative code falls back to 1, the general front-end failure.
    const int code = m_DVBSourceError >= 0 && m_DVBSourceError < 5 ? m_DVBSourceError : 1;
    return DVBSourceErrorStrings[code];
}

// This and the following update calls only forward. On a board built without a device record there
// is no updater, and they answer 0 or an empty text.
int CQXBoard::FpgaUpdateGetNum() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->GetNumOfFpga() : 0;
}

int CQXBoard::FpgaUpdateCheckVersion(int index, int& version) {
    // Without an updater the version is not written, so it may be read only after a non-zero
    // result.
    return m_pFpgaUpdate ? m_pFpgaUpdate->CheckVersion(index, version) : 0;
}

void CQXBoard::FpgaUpdateSetNum(int index) {
    if (m_pFpgaUpdate)
        m_pFpgaUpdate->Set(index);
}

int CQXBoard::FpgaUpdateProgFileValid() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->HaveProgFile() : 0;
}

const char* CQXBoard::FpgaUpdateGetProgFilename() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->GetFilename() : "";
}

void CQXBoard::FpgaUpdateReset() {
    if (m_pFpgaUpdate)
        m_pFpgaUpdate->Reset();
}

int CQXBoard::FpgaUpdateProg() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->ProgramFGPA() : 0;
}

void CQXBoard::FpgaUpdateProgBreak() {
    if (m_pFpgaUpdate)
        m_pFpgaUpdate->ProgFpgaBreak();
}

int CQXBoard::FpgaUpdateGetProgress() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->GetProgress() : 0;
}

int CQXBoard::FpgaUpdateGetStat() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->GetStatus() : 0;
}

const char* CQXBoard::FpgaUpdateGetFailure() {
    return m_pFpgaUpdate ? m_pFpgaUpdate->GetFailure() : "";
}

int CQXBoard::SAFirmUpdateCheckVersion(int& version) {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->CheckVersion(version) : 0;
}

int CQXBoard::SAFirmUpdateProgFileValid() {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->HaveProgFile() : 0;
}

const char* CQXBoard::SAFirmUpdateGetProgFilename() {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->GetFilename() : "";
}

int CQXBoard::SAFirmUpdateProg() {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->Program() : 0;
}

void CQXBoard::SAFirmUpdateProgBreak() {
    if (m_pSAFirmUpdate)
        m_pSAFirmUpdate->ProgBreak();
}

int CQXBoard::SAFirmUpdateGetProgress() {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->GetProgress() : 0;
}

int CQXBoard::SAFirmUpdateGetStat() {
    return m_pSAFirmUpdate ? m_pSAFirmUpdate->GetStatus() : 0;
}

int CQXBoard::IsFpgaProgBusy() {
    return m_bFpgaProgBusy;
}

int CQXBoard::DeviceAbort() {
    // The board mutex is held until the return, so the flag does not change while another holder
    // is at work. If the mutex is not had within the time-out, the device stays enabled and the
    // result is 0.
    const CSysLock lock(m_hBoardMutex, QX_LOCK_TIMEOUT_MS);
    if (!lock.Locked())
        return 0;
    SetDeviceEnable(0);
    return 1;
}

void CQXBoard::QXDemoBoardPoll() {}

// The defaults are loaded into the register image, forced out to the FPGA and only then stored.
// The front end's records are reset before SRC_INIT, so that it starts from the defaults. Results
// are not passed on; afterwards m_DVBSourceError reflects the SRC_INIT call if there is a front
// end.
void CQXBoard::SetDefaults() {
    ReStoreFpgaRegs(1);
    UpdateRegisters(1);
    StoreFpgaRegs();
    DvbSource(SRC_RESET_CONFIG, nullptr);
    DvbSource(SRC_INIT, nullptr);
}
