// The board used when no real board is free: a DVB-T/H modulator and DVB-T receiver simulated inside
// the program, with play and record at plausible rates and synthetic data.
#pragma once

#include "board/QXBoard.h"

#include <cstdint>
#include <memory>

class CModDvbTDemo;
class CAlpsTDHD1Demo;

class CQXDemoBoard : public CQXBoard {
public:
    CQXDemoBoard();
    ~CQXDemoBoard() override;

    int ResetDevice() override;
    int IsFPGAUpToDate(_FPGAModeEnum mode) override;
    int StartRecording() override;
    int StopRecording() override;
    int GetRecordPacket(uint8_t* buf, uint32_t len, uint32_t* got) override;
    int GetRecordPacketDirect(uint8_t* buf, uint32_t len, uint32_t* got) override;
    int StartPlaying() override;
    int StopPlaying() override;
    int SendPlayPacket(uint8_t* buf, uint32_t len) override;
    int SendPlayPacketDirect(uint8_t* buf, uint32_t len) override;
    int DvbSource(uint32_t code, void* param) override;
    int IsUsbDeviceHighSpeed() override;
    int GetFifoStatus(uint32_t* buf, uint32_t size, uint32_t* got) override;
    int ResetPlayFifo() override;
    int GetDeviceEnable() override;
    // The demo board has no node of its own: that its name does not open as one is no failure.
    const char* GetOpenFailure() const override { return ""; }
    int IsUSBFPGAProgrammed() override;
    int GetEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len) override;
    int WriteEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len) override;
    int GetPrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access) override;
    int WritePrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access) override;
    int GetI2cFX2(uint8_t* buf, uint32_t len) override;
    int SetI2cFX2(uint8_t* buf, uint32_t len) override;
    int SetI2cFX2Adrs(uint8_t address, uint8_t flags) override;
    int FpgaUpdateGetNum() override;
    int FpgaUpdateCheckVersion(int index, int& version) override;
    void FpgaUpdateSetNum(int index) override;
    int FpgaUpdateProgFileValid() override;
    const char* FpgaUpdateGetProgFilename() override;
    void FpgaUpdateReset() override;
    int FpgaUpdateProg() override;
    void FpgaUpdateProgBreak() override;
    int FpgaUpdateGetProgress() override;
    int FpgaUpdateGetStat() override;
    int SAFirmUpdateCheckVersion(int& version) override;
    int SAFirmUpdateProgFileValid() override;
    const char* SAFirmUpdateGetProgFilename() override;
    int SAFirmUpdateProg() override;
    void SAFirmUpdateProgBreak() override;
    int SAFirmUpdateGetProgress() override;
    int SAFirmUpdateGetStat() override;
    int Ping() override;
    void QXDemoBoardPoll() override;

    // Register transfers that do nothing, for callers holding a demo-board pointer.
    virtual int SetFpgaRegStartAddr(uint8_t address);
    virtual int SetFpgaRegs(void* src, uint8_t address, uint8_t length);
    virtual int GetFpgaRegs(void* dst, uint8_t address, uint8_t length);

    // Drains the simulated play FIFO by what the output has sent since the play started.
    int PlayData();

    static constexpr uint32_t kPlayFifoSize = 0x800000; // 8 MiB

private:
    std::unique_ptr<CModDvbTDemo> m_pModulatorDemo;
    std::unique_ptr<CAlpsTDHD1Demo> m_pReceiverDemo;
    uint32_t m_nRecPacketIndex = 0;
    uint32_t m_nRecPacketSize = 188;
    uint32_t m_nRate = 0;
    uint64_t m_nPlayed = 0;
    uint64_t m_nPlayStart = 0;
    uint64_t m_nRecorded = 0;
    uint64_t m_nRecStart = 0;
};
