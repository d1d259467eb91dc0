// The one control-code dispatch every front end runs: a table of rows (code, whether it needs a
// record, typed hook) turns IoCtl into calls of typed virtuals. A front end lists the codes it answers
// and overrides their hooks; every other code, and every hook left as it is, answers
// SRC_ERR_NOT_SUPPORTED, and a null record on a code that needs one answers SRC_ERR_INVALID before any
// hook runs.
#pragma once

#include "frontend/DvbSource.h"
#include "frontend/DvbT2Records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// A DiSEqC message (code 3): up to 6 bytes, of which msg_len are sent.
struct dvb_diseqc_master_cmd {
    std::array<uint8_t, 6> msg;
    uint8_t msg_len;
};

// Record of codes 4098 and 4099: a demodulator register and its value.
struct src_register_access {
    uint16_t address;
    uint32_t value;
};

// What a front end does with a null record on a code it answers that takes one.
enum class ENullRecord : uint8_t {
    Invalid, // SRC_ERR_INVALID, the hook is not called
    Passed,  // the hook is called with the null pointer (the code is answered without a record)
};

// An answer a front end gives without a hook.
enum class EFixedAnswer : uint8_t {
    None,            // the hook answers
    Ok,              // SRC_OK, with a record or without, and nothing done
    Zero,            // the record zeroed, SRC_OK
    ZeroUnsupported, // the record zeroed, SRC_ERR_NOT_SUPPORTED
};

// One code a front end answers; a plain code is answered by its hook.
struct SFrontEndCode {
    constexpr SFrontEndCode(uint32_t c = 0, ENullRecord n = ENullRecord::Invalid,
                            EFixedAnswer f = EFixedAnswer::None)
        : code(c), null(n), fixed(f) {}

    uint32_t code;
    ENullRecord null;
    EFixedAnswer fixed;
};

// The shorthands of a front end's list: a code answered by its hook without a record, answered SRC_OK
// and nothing done, or answered with its record zeroed (and SRC_OK or SRC_ERR_NOT_SUPPORTED).
constexpr SFrontEndCode WithoutRecord(uint32_t code) {
    return {code, ENullRecord::Passed};
}
constexpr SFrontEndCode AnsweredOk(uint32_t code) {
    return {code, ENullRecord::Passed, EFixedAnswer::Ok};
}
constexpr SFrontEndCode Zeroed(uint32_t code) {
    return {code, ENullRecord::Invalid, EFixedAnswer::Zero};
}
constexpr SFrontEndCode ZeroedUnsupported(uint32_t code) {
    return {code, ENullRecord::Invalid, EFixedAnswer::ZeroUnsupported};
}

// Code 32's answer: the constellation fields of info point at points, with one full scale for both axes.
inline void SetConstellation(src_frontend_info& info, std::span<const src_iq_point> points,
                             int16_t fullScale) {
    info.constellation_count = static_cast<uint16_t>(points.size());
    info.constellation_points = points.data();
    info.i_full_scale = fullScale;
    info.q_full_scale = fullScale;
}

class CFrontEnd : public CDvbSource {
public:
    int32_t IoCtl(uint32_t code, void* param) override;

    // One row of the dispatch: the code, whether it takes a record and its size (0 when its type is the
    // front end's own), and the adapter that calls its hook.
    struct SRow {
        uint32_t code;
        bool record;
        uint16_t size;
        int32_t (*call)(CFrontEnd& frontEnd, void* param);
    };

    // Every code the dispatch knows, in ascending order.
    static constexpr auto Rows();
    // True when every code of the list has a row, none stands twice and a zeroed answer has a record of
    // known size: for a static_assert on a front end's list.
    template <size_t N> static constexpr bool Answerable(const std::array<SFrontEndCode, N>& codes);

protected:
    // info, when given, answers code 1 (it must outlive the front end).
    explicit CFrontEnd(const src_frontend_info* info = nullptr) : m_pInfo(info) {}

    // The codes this front end answers; any other code is SRC_ERR_NOT_SUPPORTED.
    virtual std::span<const SFrontEndCode> Codes() const = 0;

    // The hooks, one per code. Unless the front end lists the code with ENullRecord::Passed, a record
    // pointer is never null. Hooks not overridden answer SRC_ERR_NOT_SUPPORTED.
    // Codes without a record: reset, initialise, store the default settings, the LNB voltage state.
    virtual int32_t Reset() { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t Init() { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ResetConfig() { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t GetVoltage() { return SRC_ERR_NOT_SUPPORTED; }
    // Records the front end reads. The burst, tone and voltage codes carry a src_sec_mini_cmd,
    // src_sec_tone_mode or src_sec_voltage.
    virtual int32_t DiseqcSendMasterCmd(const dvb_diseqc_master_cmd*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t DiseqcSendBurst(const uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t SetTone(const uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t SetVoltage(const uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t EnableHighLnbVoltage(const uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t StoreConfig(const src_frontend_parameters*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfSetLevel(const int32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfSetFrequency(const uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    // Records the front end fills (code 14 also answers what it applied).
    // The description given at construction; SRC_ERR_NOT_SUPPORTED without one.
    virtual int32_t GetInfo(src_frontend_info* info);
    virtual int32_t ReadStatus(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ReadBer(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ReadSignalStrength(uint16_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ReadUncorrectedBlocks(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t SetFrontEnd(src_frontend_parameters*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t GetFrontEnd(src_frontend_parameters*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t GetConstellation(src_frontend_info*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ReadCorrectedBlocks(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t LoadConfig(src_frontend_parameters*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t T2GetL1Pre(sony_dvb_dvbt2_l1pre_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t T2GetL1Post(sony_dvb_dvbt2_l1post_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t T2GetPreset(sony_dvb_demod_t2_preset_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t T2GetPlpInfo(sony_dvb_dvbt2_plp_info_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t DumpRegisters(src_register_dump*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t WriteRegister(src_register_access*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ReadRegister(src_register_access*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t TakeRecordResets(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModGetStatus(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t GetRfBitrate(uint32_t*) { return SRC_ERR_NOT_SUPPORTED; }
    // Records whose type is the front end's own: the SNR (a u32 or a u16), and the modulators'
    // parameter, RF/IF, calibration and identifier records.
    virtual int32_t ReadSnr(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModSetParams(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModStoreParams(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModGetParams(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModSetTest(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t ModGetCoreId(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfSet(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfGetStatus(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfSetCal(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfStoreCal(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfGetCal(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfStore(void*) { return SRC_ERR_NOT_SUPPORTED; }
    virtual int32_t RfGet(void*) { return SRC_ERR_NOT_SUPPORTED; }

private:
    template <typename Record> static constexpr uint16_t SizeOf(int32_t (CFrontEnd::*)(Record*)) {
        if constexpr (std::is_void_v<std::remove_const_t<Record>>)
            return 0;
        else
            return sizeof(Record);
    }
    static constexpr uint16_t SizeOf(int32_t (CFrontEnd::*)()) { return 0; }
    template <typename Record>
    static int32_t Invoke(CFrontEnd& frontEnd, int32_t (CFrontEnd::*hook)(Record*), void* param) {
        return (frontEnd.*hook)(static_cast<Record*>(param));
    }
    static int32_t Invoke(CFrontEnd& frontEnd, int32_t (CFrontEnd::*hook)(), void* /*param*/) {
        return (frontEnd.*hook)();
    }
    template <auto Hook> static int32_t Call(CFrontEnd& frontEnd, void* param) {
        return Invoke(frontEnd, Hook, param);
    }
    template <auto Hook> static constexpr SRow Row(uint32_t code) {
        return {code, !std::is_same_v<decltype(Hook), int32_t (CFrontEnd::*)()>, SizeOf(Hook), &Call<Hook>};
    }

    const src_frontend_info* m_pInfo;
};

constexpr auto CFrontEnd::Rows() {
    return std::to_array<SRow>({
        Row<&CFrontEnd::GetInfo>(SRC_GET_INFO),
        Row<&CFrontEnd::DiseqcSendMasterCmd>(SRC_DISEQC_SEND_MASTER_CMD),
        Row<&CFrontEnd::DiseqcSendBurst>(SRC_DISEQC_SEND_BURST),
        Row<&CFrontEnd::SetTone>(SRC_SET_TONE),
        Row<&CFrontEnd::SetVoltage>(SRC_SET_VOLTAGE),
        Row<&CFrontEnd::EnableHighLnbVoltage>(SRC_ENABLE_HIGH_LNB_VOLTAGE),
        Row<&CFrontEnd::ReadStatus>(SRC_READ_STATUS),
        Row<&CFrontEnd::ReadBer>(SRC_READ_BER),
        Row<&CFrontEnd::ReadSignalStrength>(SRC_READ_SIGNAL_STRENGTH),
        Row<&CFrontEnd::ReadSnr>(SRC_READ_SNR),
        Row<&CFrontEnd::ReadUncorrectedBlocks>(SRC_READ_UNCORRECTED_BLOCKS),
        Row<&CFrontEnd::SetFrontEnd>(SRC_SET_FRONTEND),
        Row<&CFrontEnd::GetFrontEnd>(SRC_GET_FRONTEND),
        Row<&CFrontEnd::Reset>(SRC_RESET),
        Row<&CFrontEnd::Init>(SRC_INIT),
        Row<&CFrontEnd::ModSetParams>(SRC_MOD_SET_PARAMS),
        Row<&CFrontEnd::ModGetStatus>(SRC_MOD_GET_STATUS),
        Row<&CFrontEnd::RfSet>(SRC_RF_SET),
        Row<&CFrontEnd::RfGetStatus>(SRC_RF_GET_STATUS),
        Row<&CFrontEnd::RfSetCal>(SRC_RF_SET_CAL),
        Row<&CFrontEnd::RfStoreCal>(SRC_RF_STORE_CAL),
        Row<&CFrontEnd::RfGetCal>(SRC_RF_GET_CAL),
        Row<&CFrontEnd::GetConstellation>(SRC_GET_CONSTELLATION),
        Row<&CFrontEnd::ReadCorrectedBlocks>(SRC_READ_CORRECTED_BLOCKS),
        Row<&CFrontEnd::StoreConfig>(SRC_STORE_CONFIG),
        Row<&CFrontEnd::LoadConfig>(SRC_LOAD_CONFIG),
        Row<&CFrontEnd::RfStore>(SRC_RF_STORE),
        Row<&CFrontEnd::RfGet>(SRC_RF_GET),
        Row<&CFrontEnd::ModStoreParams>(SRC_MOD_STORE_PARAMS),
        Row<&CFrontEnd::ModGetParams>(SRC_MOD_GET_PARAMS),
        Row<&CFrontEnd::ModSetTest>(SRC_MOD_SET_TEST),
        Row<&CFrontEnd::GetRfBitrate>(SRC_GET_RF_BITRATE),
        Row<&CFrontEnd::RfSetLevel>(SRC_RF_SET_LEVEL),
        Row<&CFrontEnd::RfSetFrequency>(SRC_RF_SET_FREQUENCY),
        Row<&CFrontEnd::ResetConfig>(SRC_RESET_CONFIG),
        Row<&CFrontEnd::ModGetCoreId>(SRC_MOD_GET_CORE_ID),
        Row<&CFrontEnd::T2GetL1Pre>(SRC_T2_GET_L1PRE),
        Row<&CFrontEnd::T2GetL1Post>(SRC_T2_GET_L1POST),
        Row<&CFrontEnd::T2GetPreset>(SRC_T2_GET_PRESET),
        Row<&CFrontEnd::T2GetPlpInfo>(SRC_T2_GET_PLP_INFO),
        Row<&CFrontEnd::DumpRegisters>(SRC_DUMP_REGISTERS),
        Row<&CFrontEnd::GetVoltage>(SRC_GET_VOLTAGE),
        Row<&CFrontEnd::WriteRegister>(SRC_WRITE_REGISTER),
        Row<&CFrontEnd::ReadRegister>(SRC_READ_REGISTER),
        Row<&CFrontEnd::TakeRecordResets>(SRC_TAKE_RECORD_RESETS),
    });
}

template <size_t N> constexpr bool CFrontEnd::Answerable(const std::array<SFrontEndCode, N>& codes) {
    constexpr auto rows = Rows();
    for (size_t i = 0; i < N; i++) {
        const SRow* row = nullptr;
        for (const SRow& r : rows)
            row = r.code == codes[i].code ? &r : row;
        if (row == nullptr)
            return false;
        const bool zeroed =
            codes[i].fixed == EFixedAnswer::Zero || codes[i].fixed == EFixedAnswer::ZeroUnsupported;
        if (zeroed && (row->size == 0 || codes[i].null == ENullRecord::Passed))
            return false;
        for (size_t j = 0; j < i; j++)
            if (codes[j].code == codes[i].code)
                return false;
    }
    return true;
}
