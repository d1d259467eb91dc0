// DVB-T2 receiver on the CXD2820 demodulator with the MOPLL tuner (T/T2 bank at 0xD8). Keeps its last
// tuning in the front end's EEPROM area at offset 64.
#pragma once

#include "receiver/RecvCxd2820.h"

#include <array>

// The stored DVB-T2 parameters, 20 bytes little-endian: magic, reserved, frequency (Hz), bandwidth,
// data PLP id, 10 reserved bytes.
struct _TunerDVBT2ParamStruct {
    uint16_t magic = 0;
    uint32_t frequency = 0;
    uint8_t bandwidth = 0;
    uint8_t plp = 0;

    static constexpr uint16_t MAGIC = 0xEF6E;
    std::array<uint8_t, 20> Bytes() const;
    static _TunerDVBT2ParamStruct FromBytes(const std::array<uint8_t, 20>& bytes);
    // The record of code 35 (magic unset), and code 36's answer from the record.
    static _TunerDVBT2ParamStruct FromTuning(const src_frontend_parameters& params);
    void ToTuning(src_frontend_parameters& params) const;
};

// Which captured points code 32 reads: the capture holds indices [first, last); the cursor is where
// the previous call stopped. Twenty points from the cursor while they fit, else from first; fewer than
// twenty available start at first; last below first counts as empty (count 0).
struct SConstellationWindow {
    uint16_t start;
    uint16_t count;
    bool operator==(const SConstellationWindow&) const = default;
};
SConstellationWindow RecvT2ConstellationWindow(uint16_t first, uint16_t last, uint16_t cursor);

class CRecvDvbT2 : public CRecvCxdStored<_TunerDVBT2ParamStruct> {
public:
    CRecvDvbT2(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim);
    int Create();

    static constexpr uint16_t CONFIG_OFFSET = 64;
    static const _TunerDVBT2ParamStruct sDefaultTunerDVBT2Param;

private:
    std::span<const SFrontEndCode> Codes() const override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* record) override;
    int32_t T2GetL1Pre(sony_dvb_dvbt2_l1pre_t* l1pre) override;
    int32_t T2GetL1Post(sony_dvb_dvbt2_l1post_t* l1post) override;
    int32_t T2GetPreset(sony_dvb_demod_t2_preset_t* preset) override;
    int32_t T2GetPlpInfo(sony_dvb_dvbt2_plp_info_t* record) override;

    int32_t m_nOffset = 0;     // Hz, carrier offset of the last code 9
    uint32_t m_nBandwidth = 0; // src_bandwidth of the last code 14

    static const src_frontend_info s_info;
    static std::array<src_iq_point, 20> constels;
    static uint16_t nLastPoint; // cursor into the capture, shared by the class
};
