// ISDB-T receiver on the EDT40607 tuner/demodulator module (extended bus, address 0x20). Tunes by
// frequency and bandwidth, reports lock, level and quality, answers fixed nominal ISDB-T parameters
// (the module reports none) and keeps its last tuning in the front end's EEPROM area at offset 84.
// No code reports a driver or EEPROM failure.
#pragma once

#include "bus/QXi2c.h"
#include "frontend/FrontEnd.h"
#include "receiver/RecvFamilyClaim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The stored ISDB-T parameters, 20 bytes little-endian: magic, 2 reserved, frequency (Hz), bandwidth
// (src_bandwidth), 11 reserved.
struct _TunerISDBTParamStruct {
    uint16_t magic = 0;
    uint32_t frequency = 0;
    uint8_t bandwidth = 0;

    static constexpr uint16_t MAGIC = 0xEB86;
    std::array<uint8_t, 20> Bytes() const;
    static _TunerISDBTParamStruct FromBytes(const std::array<uint8_t, 20>& bytes);
};

// Makes the receiver on the board's extended bus after taking the family's claim; null, with the
// refusal text, when an ISDB-T receiver exists already in this process. The module's delays wait
// through wait (a plain sleep when empty).
std::unique_ptr<CDvbSource> RecvCreateIsdbT(CI2cBus* bus, std::string& refusal,
                                            std::function<void(uint32_t)> wait = {});

class CRecvIsdbT : public CFrontEnd {
public:
    // Attaches the HAL to the bus and initialises the module.
    CRecvIsdbT(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim);
    // Powers the module down.
    ~CRecvIsdbT() override;
    CRecvIsdbT(const CRecvIsdbT&) = delete;
    CRecvIsdbT& operator=(const CRecvIsdbT&) = delete;

    // Writes the record with its magic set; 1 when written.
    int SetConfig(_TunerISDBTParamStruct record);
    // The stored record when it is readable, has the magic, lies within the receiver's frequency range
    // with a bandwidth code of 0 to 3, and force is 0 (1). Otherwise the defaults, stored (1) or, when
    // storing fails, given without being stored (0). A record with the magic but outside those limits
    // is reported by code 4100 as a reset of SRC_RECORD_TUNING.
    int GetConfig(_TunerISDBTParamStruct* record, int force);

    static constexpr uint16_t CONFIG_OFFSET = 84;
    static const _TunerISDBTParamStruct sDefaultTunerISDBTParam;

private:
    CI2cBus* m_pI2c;              // not owned: the board's bus
    uint32_t m_nFrequency = 0;    // Hz, from the last code 14
    uint32_t m_nBandwidth = 0;    // src_bandwidth of the last code 14
    CRecvFamilyClaim m_claim;     // released after the destructor has powered the module down
    uint32_t m_nRecordResets = 0; // src_stored_record bits not yet taken by code 4100

    // A stored tuning the receiver can take: inside its frequency range, a known bandwidth code.
    static bool ConfigValid(const _TunerISDBTParamStruct& record);

    std::span<const SFrontEndCode> Codes() const override;
    // Writes the defaults to the EEPROM.
    int32_t ResetConfig() override;
    int32_t TakeRecordResets(uint32_t* resets) override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t ReadSignalStrength(uint16_t* strength) override;
    int32_t ReadSnr(void* snr) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    // The tuned frequency and bandwidth with the nominal ISDB-T parameters.
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t StoreConfig(const src_frontend_parameters* params) override;
    int32_t LoadConfig(src_frontend_parameters* params) override;

    static const src_frontend_info s_info;
};
