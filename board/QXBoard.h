// The program's handle on one physical board: its node, FPGA register image and configuration,
// EEPROM, transport-stream data path, front end and the helpers it owns. Every hardware access of the
// program goes through the virtual operations of this class.
#pragma once

#include "board/QXDeviceRecords.h"
#include "board/QxRegisters.h"
#include "bus/QXBoardPort.h"
#include "frontend/DvbSource.h"
#include "system/Device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

class CQXi2c;
class CQXi2cFX2;
class CQXi2cExt;
class CModulatorTerrestrial;
class CIIRFilter;
class CSigQuality;
class CQXFPGAUpdate;
class CQXSAFirmUpdate;
struct SRegisterTransfer;

// Front-end error code of the last DvbSource call of any board, and its texts.
extern int m_DVBSourceError;

// The front end a sub-device gets, with the construction arguments of the modulators.
struct SFrontEndChoice {
    EFrontEnd kind = EFrontEnd::None;
    int arg1 = 0; // variant flag (DVB-C, DVB-T, ATSC)
    int arg2 = 0; // second option (DVB-T) or output gain (ATSC)
    bool operator==(const SFrontEndChoice&) const = default;
};

// Which front end the board creates for a sub-device: the first matching rule decides.
SFrontEndChoice SelectFrontEnd(const _QXDEVICEINFO& info);

class CQXBoard : public CQXBoardPort {
public:
    CQXBoard(_SBoardOpenParams* params, _QXDEVICEINFO* info);
    CQXBoard(const CQXBoard&) = delete;
    CQXBoard& operator=(const CQXBoard&) = delete;

    void AddRef();
    // Drops one reference; never below 1. The manager deletes the board when this returns 1.
    int Release();
    // Keeps at most 511 characters as the pending error text of the process.
    static void SetErrorMessage(const char* text);

    // Raw FPGA register transfers (not virtual: the board core always uses these).
    int SetFpgaRegStartAddr(uint8_t address);
    int GetFpgaRegs(void* dst, uint8_t address, uint8_t length);
    int SetFpgaRegs(void* src, uint8_t address, uint8_t length);
    void EepromChecksumValidate();
    void EepromChecksumSet();
    // The port of the board's buses: the raw register transfers, the private EEPROM area with its
    // access word, and the hardware wait.
    int BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) override;
    int BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) override;
    int BusGetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int BusSetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int BusWaitMs(uint32_t ms) override;
    // The bridge I2C of the port: the board's USB-bridge operations below.
    int BusSetI2cFX2Adrs(uint8_t address, uint8_t subAddress) override;
    int BusSetI2cFX2(uint8_t* data, uint32_t length) override;
    int BusGetI2cFX2(uint8_t* data, uint32_t length) override;
    // Called about every 100 ms while a play write or a record read of the node is under way, with the
    // bytes moved so far by that call; when it returns false a record read hands over what has arrived
    // and a play write gives up (returns 0). Lets a caller report progress and keep its deadlines while
    // one large transfer waits.
    using TransferHook = std::function<bool(uint32_t movedInCall)>;
    void SetTransferHook(TransferHook hook) { m_TransferHook = std::move(hook); }
    // The first count words of the FIFO status (0 bytes in the play FIFO, 1 its capacity, 2 bytes in
    // the record FIFO); false when the board does not report them.
    bool FifoWords(uint32_t* words, uint32_t count);
    // Why the board's node could not be opened or claimed, or an empty text when it is open.
    virtual const char* GetOpenFailure() const { return m_OpenFailure.c_str(); }
    // What opening the board found wrong and mended (stored settings reset to their defaults), or an
    // empty text.
    const char* GetOpenWarning() const { return m_OpenWarning.c_str(); }
    // 1 when the FPGA holds the configuration image of mode as the driver last loaded it (its length
    // and CRC-32 are those of the file): the file then counts as loaded, and nothing is uploaded.
    // 0 when it holds another, when the driver cannot say, or when the file cannot be read. Prints
    // nothing.
    int IsFpgaImageLoaded(_FPGAModeEnum mode);
    // True once the board's node reported that the board is gone: nothing more is asked of it.
    bool Gone() const { return m_Device.Gone(); }
    bool BusGone() const override { return Gone(); }
    // True when a bus of the front end lost a transfer (the master did not get it through) since the
    // board was built: what the front end's chips then hold is unknown.
    bool I2cLost() const;
    // That first lost transfer as "I2C bus N: ...", naming the device's bus address and its chip; once:
    // later calls give an empty text, as does a board whose buses lost nothing.
    std::string TakeI2cLoss();
    // The open parameters the board was created with (its path and registry position).
    _SBoardOpenParams GetOpenParams() const { return m_OpenParams; }

    virtual int GetFriendlyName(char* buf, uint32_t& len);
    virtual int GetFpgaFileName(char* buf, uint32_t& len);
    virtual int GetFpgaDefaultFileName(char* buf, uint32_t& len);
    virtual int GetBoardId(uint32_t& id);
    virtual int GetDeviceInfo(_QXDEVICEINFO* out);
    virtual int ResetDevice();
    virtual int ReadPidTable(uint32_t*& table, int& count);
    virtual int WritePidTable(uint32_t* table, uint32_t count);
    virtual int ClearPidTable();
    virtual int GetSyncCount();
    virtual int GetErrorCount();
    virtual void ResetCounters();
    virtual _FPGAModeEnum GetCurFPGAMode();
    virtual int IsFPGAUpToDate(_FPGAModeEnum mode);
    virtual int ProgramFPGA(_FPGAModeEnum mode);
    virtual int ProgramFPGAFirmware(const char* path);
    virtual const std::string& GetFPGAFirmwareName() const;
    virtual int StartRecording();
    virtual int StopRecording();
    virtual int GetRecordPacket(uint8_t* buf, uint32_t len, uint32_t* got);
    virtual int GetRecordPacketDirect(uint8_t* buf, uint32_t len, uint32_t* got);
    virtual int StartPlaying();
    virtual int StopPlaying();
    virtual int SendPlayPacket(uint8_t* buf, uint32_t len);
    virtual int SendPlayPacketDirect(uint8_t* buf, uint32_t len);
    virtual int DvbSource(uint32_t code, void* param);
    // 1 when the modulator's register mailbox stayed busy past its time-out: the modulator does not
    // answer, and every front-end code fails from then on.
    virtual int ModulatorNotAnswering();
    // A settling time of the hardware (reset pulse, configuration upload, what the buses and the
    // front end's controller ask for), waited through the driver. 1 when the whole time passed; 0 when
    // a break ended the wait or came before it.
    int HardwareWait(uint32_t ms) { return m_Device.HardwareWait(ms); }
    // A hold time the hardware needs whole (a reset pulse, the settling of a new configuration): a
    // break does not shorten it; once one cut the wait short, the rest passes in real time.
    void HardwareHold(uint32_t ms);
    virtual void GetRegisters();
    virtual void UpdateRegisters(int force);
    virtual void InitBitrateFilter(uint32_t period_ms);
    virtual uint32_t GetInputBitrate();
    virtual uint32_t GetRawInputBitrate();
    virtual int IsUsbDevice();
    virtual int IsUsbDeviceHighSpeed();
    virtual int GetBcdDevice();
    virtual int GetFifoStatus(uint32_t* buf, uint32_t size, uint32_t* got);
    virtual int ResetPlayFifo();
    virtual int GetDeviceEnable();
    virtual void SetDeviceEnable(int enable);
    // A new 4-byte record (major, minor, 0, 0) that the caller deletes with delete[].
    virtual uint8_t* GetAPIVersion();
    virtual const char* GetAPIFileLocation();
    virtual uint8_t* GetDriverVersion();
    // The pending error text, once; null when none is pending.
    virtual const char* GetLastErrorString();
    virtual int IsUSBFPGAProgrammed();
    virtual int GetEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len);
    virtual int WriteEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len);
    virtual int GetPrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access);
    virtual int WritePrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access);
    virtual int GetDeviceType();
    virtual uint64_t GetSerialNumber();
    virtual int GetDeviceLocation(_QXDEVICELOCATION* out);
    virtual int GetDeviceLocationString(char* buf, uint32_t& len);
    virtual int GetI2cFX2(uint8_t* buf, uint32_t len);
    virtual int SetI2cFX2(uint8_t* buf, uint32_t len);
    virtual int SetI2cFX2Adrs(uint8_t address, uint8_t flags);
    virtual int StoreFpgaRegs();
    virtual int ReStoreFpgaRegs(int defaults_only);
    virtual int GetDVBSourceError();
    virtual const char* GetDVBSourceErrorString();
    virtual int FpgaUpdateGetNum();
    virtual int FpgaUpdateCheckVersion(int index, int& version);
    virtual void FpgaUpdateSetNum(int index);
    virtual int FpgaUpdateProgFileValid();
    virtual const char* FpgaUpdateGetProgFilename();
    virtual void FpgaUpdateReset();
    virtual int FpgaUpdateProg();
    virtual void FpgaUpdateProgBreak();
    virtual int FpgaUpdateGetProgress();
    virtual int FpgaUpdateGetStat();
    // Why the last flash update did not verify; empty when it did or none ran.
    virtual const char* FpgaUpdateGetFailure();
    virtual int SAFirmUpdateCheckVersion(int& version);
    virtual int SAFirmUpdateProgFileValid();
    virtual const char* SAFirmUpdateGetProgFilename();
    virtual int SAFirmUpdateProg();
    virtual void SAFirmUpdateProgBreak();
    virtual int SAFirmUpdateGetProgress();
    virtual int SAFirmUpdateGetStat();
    // 1 when any control word of the image differs from its default.
    virtual int Ping();
    virtual int IsFpgaProgBusy();
    // Disables the device between two register transfers; 0 when the board mutex cannot be had.
    virtual int DeviceAbort();
    virtual void QXDemoBoardPoll();
    virtual int IsPlayActive();
    virtual int IsRecordActive();
    virtual uint32_t GetDVBSOurceRfBitrate();
    // Control words and the front end's stored settings back to their defaults.
    virtual void SetDefaults();
    virtual ~CQXBoard();

protected:
    friend class CQxRegisters;

    // Finishes taking the front end in m_pFrontEnd: asks it for its info record (front-end type and
    // constellation full scales for signal quality) and drops what that left pending on the first
    // bus, so a failure while the board was being built does not fail the next DvbSource call.
    void AttachFrontEnd();
    // After a failed checksum: resets the front end's stored records (code 45) and says so in the open
    // warning.
    void ResetStoredFrontEnd();

    CDevice m_Device;
    void* m_hBoardMutex = nullptr;
    QXREGISTRY m_Regs{};
    QXREGISTRY m_LastRegs{}; // what was last sent to or read from the FPGA
    std::unique_ptr<CQXi2c> m_pI2c;
    std::unique_ptr<CQXi2cFX2> m_pI2cFX2;
    std::unique_ptr<CQXi2cExt> m_pI2cExt;
    std::unique_ptr<CModulatorTerrestrial> m_pModulator;
    std::unique_ptr<CDvbSource> m_pFrontEnd;
    std::unique_ptr<char[]> m_pDevicePath;
    std::string m_LoadedFpgaFile;
    std::string m_WantedFpgaFile;
    pthread_mutex_t m_RefLock;
    int m_nRefCount = 0;
    uint32_t m_nSyncCountBase = 0;
    uint32_t m_nErrorCountBase = 0;
    uint32_t m_nFilterPeriodMs = 0;
    std::unique_ptr<CIIRFilter> m_pBitrateFilter;
    int m_bDeviceEnable = 0;
    src_frontend_parameters m_StoredFrontEnd{};
    std::unique_ptr<CSigQuality> m_pSigQuality;
    _QXDEVICEINFO m_DeviceInfo{};
    _FPGAModeEnum m_eCurFpgaMode = FPGA_DVB_DEFAULT;
    std::unique_ptr<CQXFPGAUpdate> m_pFpgaUpdate;
    std::unique_ptr<CQXSAFirmUpdate> m_pSAFirmUpdate;
    std::unique_ptr<uint8_t[]> m_pPrivateCache;
    bool m_bCacheRead = false; // the cache holds what the EEPROM holds
    int m_bFpgaProgBusy = 0;
    _SBoardOpenParams m_OpenParams{};

private:
    // The FPGA file base name of the mode: the default image's for FPGA_DVB_DEFAULT, else the board's.
    std::string FpgaBaseName(_FPGAModeEnum mode);
    void SetUpBitrateFilter(double init);
    // One register read or write with its status check, as GetFpgaRegs and SetFpgaRegs make them.
    int TransferRegisters(const SRegisterTransfer& transfer, void* data, uint8_t address, uint8_t length);
    // The node's data transfers, bounded so that a stalled board never holds the program.
    int WritePlayData(const uint8_t* buf, uint32_t len);
    int ReadRecordData(uint8_t* buf, uint32_t len, uint32_t* got);

    TransferHook m_TransferHook;
    std::string m_OpenFailure;
    std::string m_OpenWarning;
    bool m_bChecksumFailed = false; // the private area was closed cleanly but no longer matches its sums
};
