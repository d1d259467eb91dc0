// DVB-T receiver on the CXD2820 demodulator with the MOPLL tuner (T/T2 bank at 0xD8). Keeps its last
// tuning in the front end's EEPROM area at offset 0.
#pragma once

#include "receiver/RecvCxd2820.h"

#include <array>

// The stored DVB-T parameters, 20 bytes little-endian: magic, reserved, frequency (Hz), inversion,
// bandwidth, bandwidth group, 9 reserved bytes.
struct SCxdDvbTStoredTuning {
    uint16_t magic = 0;
    uint32_t frequency = 0;
    uint8_t inversion = 0;
    uint8_t bandwidth = 0;
    uint8_t group = 0;

    static constexpr uint16_t MAGIC = 0xFB26;
    std::array<uint8_t, 20> Bytes() const;
    static SCxdDvbTStoredTuning FromBytes(const std::array<uint8_t, 20>& bytes);
    // The record of code 35 (magic unset), and code 36's answer from the record.
    static SCxdDvbTStoredTuning FromTuning(const src_frontend_parameters& params);
    void ToTuning(src_frontend_parameters& params) const;
};

class CRecvDvbT : public CRecvCxdStored<SCxdDvbTStoredTuning> {
public:
    CRecvDvbT(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim);
    int Create();

    static constexpr uint16_t CONFIG_OFFSET = 0;
    static const SCxdDvbTStoredTuning sDefaultTunerDVBTParam;

private:
    std::span<const SFrontEndCode> Codes() const override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* record) override;
    int32_t GetConstellation(src_frontend_info* record) override;

    uint32_t m_nBandwidth = 0; // src_bandwidth of the last code 14

    static const src_frontend_info s_info;
    static std::array<src_iq_point, 20> constels;
};
