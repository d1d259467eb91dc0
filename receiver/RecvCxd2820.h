// What the DVB-C, DVB-T and DVB-T2 receivers on the CXD2820 demodulator with the MOPLL tuner share: the
// driver objects, the access records that wire the driver to the board's bus through the HAL, creation
// and finalisation of the chips, and the factory that takes the family's process-wide claim.
#pragma once

#include "bus/QXi2c.h"
#include "chipdrivers/Cxd2820.h"
#include "common/QxKinds.h"
#include "frontend/FrontEnd.h"
#include "receiver/RecvFamilyClaim.h"
#include "receiver/RecvStoredTuning.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// Makes the receiver of kind (RecvDvbC, RecvDvbT or RecvDvbT2) on the board's extended bus, after taking
// the family's claim. Null, with the refusal text, when a receiver of the family exists already or the
// kind is not one of the three. The chips' delays wait through wait (a plain sleep when empty).
std::unique_ptr<CDvbSource> RecvCreateCxd2820(EFrontEnd kind, CI2cBus* bus, std::string& refusal,
                                              std::function<void(uint32_t)> wait = {});

class CRecvCxd2820 : public CFrontEnd {
public:
    ~CRecvCxd2820() override;
    CRecvCxd2820(const CRecvCxd2820&) = delete;
    CRecvCxd2820& operator=(const CRecvCxd2820&) = delete;
    // Driver finalisation (the chip goes to sleep); 1 on success.
    int Destroy();

protected:
    // What one standard gives the shared parts: the demodulator bank whose gateway reaches the tuner, the
    // description that answers code 1, and the driver's monitors of codes 10 and 12.
    struct SStandard {
        uint8_t gatewayAddress;
        const src_frontend_info* info;
        int32_t (*ber)(sony_dvb_demod_t*, uint32_t*);
        int32_t (*snr)(sony_dvb_demod_t*, int32_t*);
    };

    // Stores the bus, creates the HAL mutex and fills the access records; the driver's delays wait
    // through wait.
    CRecvCxd2820(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim,
                 const SStandard& standard);
    // Creation steps shared by the three receivers: tuner and demodulator objects, the wait, the chip
    // initialisation. 1 on success.
    int CreateDriver();
    // The transport stream's clock mode 0 and its output on; 1 when both were set.
    int EnableTsOutput();
    // Stored configuration: 20 bytes at offset of the front end's EEPROM area. With force 0, a read
    // that succeeds with the magic gives 1 and the bytes. Otherwise the defaults are written and given
    // (1), or, when that write fails too, given without being stored (0).
    int GetStoredBytes(uint16_t offset, uint16_t magic, const std::array<uint8_t, 20>& defaults,
                       std::array<uint8_t, 20>& record, int force);
    // The answer for a driver result: SRC_ERR_FAILED unless it is DVB_OK.
    static int32_t Answer(int32_t driverResult) { return driverResult != DVB_OK ? SRC_ERR_FAILED : SRC_OK; }
    // Code 32's answer: the record points at the first count points of the class's store, full scale 14
    // bits on both axes; when the driver's reading failed, at none, with SRC_ERR_FAILED.
    static int32_t AnswerConstellation(src_frontend_info& record, std::span<const src_iq_point> store,
                                       size_t count, bool read) {
        SetConstellation(record, store.first(read ? count : 0), 0x3FFF);
        return read ? SRC_OK : SRC_ERR_FAILED;
    }
    // A driver point in the record's 14-bit scale: factor 256 for 8-bit points, 64 for 10-bit ones.
    static constexpr src_iq_point ScaledPoint(int i, int q, int factor) {
        return {static_cast<int16_t>(i * factor), static_cast<int16_t>(q * factor)};
    }
    // Codes 10 and 12 from the standard's monitor: the figure (0 when the monitor leaves it) and the
    // answer for the monitor's result. The SNR is a u32.
    int32_t ReadBer(uint32_t* ber) override;
    int32_t ReadSnr(void* snr) override;

    CI2cBus* m_pI2c; // not owned: the board's bus
    sony_dvb_cxd2820_t m_cxd{};
    sony_dvb_i2c_t m_demodI2c{};
    sony_dvb_i2c_t m_tunerI2c{};
    sony_dvb_demod_t m_demod{};
    mopll_tuner_t m_tuner{};
    uint32_t m_nFrequency = 0; // Hz, from the last code 14

private:
    SStandard m_standard;
    CRecvFamilyClaim m_claim; // released after the destructor has finalised the chip
};

// A receiver of the family that keeps its last tuning in its EEPROM area: Record is the 20-byte record
// (magic, MAGIC, Bytes and FromBytes; FromTuning gives the record of code 35 and ToTuning fills code
// 36's answer), stored at a fixed offset with its defaults.
template <typename Record> class CRecvCxdStored : public CRecvCxd2820 {
public:
    // Writes the record with its magic set; 1 when the write succeeded.
    int SetConfig(Record record) {
        record.magic = Record::MAGIC;
        std::array<uint8_t, 20> bytes = record.Bytes();
        return m_pI2c != nullptr && m_pI2c->SetEEConfig(m_nConfigOffset, bytes.data(), bytes.size()) != 0 ? 1
                                                                                                          : 0;
    }
    // The stored record, or the defaults (written when the stored one is unusable or force is set).
    // 0 when neither a valid record could be read nor the defaults stored; the record then holds the
    // defaults anyway.
    int GetConfig(Record* record, int force) {
        std::array<uint8_t, 20> bytes{};
        const int r = GetStoredBytes(m_nConfigOffset, Record::MAGIC, m_defaults.Bytes(), bytes, force);
        *record = Record::FromBytes(bytes);
        return r;
    }

protected:
    CRecvCxdStored(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim,
                   const SStandard& standard, uint16_t configOffset, const Record& defaults)
        : CRecvCxd2820(bus, std::move(wait), std::move(claim), standard), m_nConfigOffset(configOffset),
          m_defaults(defaults) {}

    // Writes the defaults to the EEPROM.
    int32_t ResetConfig() override { return RecvResetStoredTuning(*this, m_defaults); }
    int32_t StoreConfig(const src_frontend_parameters* params) override {
        SetConfig(Record::FromTuning(*params));
        return SRC_OK;
    }
    int32_t LoadConfig(src_frontend_parameters* params) override {
        Record record{};
        GetConfig(&record, 0);
        record.ToTuning(*params);
        return SRC_OK;
    }

private:
    uint16_t m_nConfigOffset;
    const Record& m_defaults; // static: outlives the receiver
};
