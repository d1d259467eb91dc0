// The modulator front end written once: a traits row per standard gives its name and information record,
// the register ranges the dump skips, its parameter and stored records, the control-module functions and
// the RF/IF up-converter it drives. The dispatch, the Init order, the refusal of a record before
// anything is touched, the status word and the register dump live here.
#pragma once

#include "frontend/FrontEnd.h"
#include "modulator/ModHal.h"
#include "modulator/RFIFCtrl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

// The codes every modulator answers; a standard adds its own (its row's extraCodes).
inline constexpr std::array<SFrontEndCode, 19> kModCodes = {{
    {SRC_GET_INFO},           {SRC_INIT},           {SRC_MOD_SET_PARAMS},
    {SRC_MOD_GET_STATUS},     {SRC_RF_SET},         {SRC_RF_GET_STATUS},
    {SRC_RF_SET_CAL},         {SRC_RF_STORE_CAL},   {SRC_RF_GET_CAL},
    {SRC_RF_STORE},           {SRC_RF_GET},         {SRC_MOD_STORE_PARAMS},
    {SRC_MOD_GET_PARAMS},     {SRC_GET_RF_BITRATE}, {SRC_RF_SET_LEVEL},
    {SRC_RF_SET_FREQUENCY},   {SRC_RESET_CONFIG},   {SRC_DUMP_REGISTERS},
    {SRC_TAKE_RECORD_RESETS},
}};

template <size_t N>
constexpr std::array<SFrontEndCode, kModCodes.size() + N> ModCodesWith(std::span<const SFrontEndCode> extra) {
    std::array<SFrontEndCode, kModCodes.size() + N> codes{};
    std::copy(kModCodes.begin(), kModCodes.end(), codes.begin());
    std::copy(extra.begin(), extra.end(), codes.begin() + kModCodes.size());
    return codes;
}

// A standard's row, in this order: its information record, register dump, codes beyond the common ones
// and its control module.
template <typename Control> struct SModStandard {
    src_frontend_info (*info)(int variant);
    uint16_t registerCount; // entries of the register dump (code 4096)
    // The ATSC core answers the bitrate record as it finds it when the read fails.
    bool bitrateClearedFirst;
    std::span<const SModRegRange> reserved; // register ranges the dump skips
    std::span<const SFrontEndCode> extraCodes;
    const Control* control;
};

// The RF/IF part of a traits row for the cable/terrestrial up-converter; SetNco writes the core's NCO.
template <ModSetNcoFn SetNco> struct SModCtRfIf {
    static int RfIfInit(CModulatorInterface* iface) { return RFIFDvbCTInit(iface); }
    // The stored parameters are applied first, then the calibration, the RF record and the NCO.
    template <typename ApplyParams>
    static int InitRfIf(CModulatorInterface* iface, int variant, ApplyParams applyParams) {
        applyParams();
        return ModInitRfIf(iface, variant, SetNco);
    }
    static int ResetRfIf(CModulatorInterface* iface) { return ModResetRfIfConfig(iface); }
    static int32_t RfIoCtl(CModulatorInterface* iface, int variant, uint32_t code, void* param) {
        return ModRfIfIoCtl(iface, variant, SetNco, code, param);
    }
};

template <typename Traits> class CModFrontEnd : public CFrontEnd {
public:
    // Entries of the register dump (code 4096): the caller's arrays hold this many.
    static constexpr uint16_t kRegisterCount = Traits::kRow.registerCount;

    // variant 0: low-level RF range; option: what the standard's control module takes besides the
    // interface (0 when it takes nothing).
    CModFrontEnd(CModulatorInterface* iface, int variant, int option)
        : m_pIface(iface), m_nVariant(variant), m_nOption(option) {}

protected:
    static constexpr auto& kRow = Traits::kRow;
    using Control = std::remove_cvref_t<decltype(*kRow.control)>;
    using Params = typename Control::Params;
    using Stored = typename Control::Stored;

    std::span<const SFrontEndCode> Codes() const override { return kCodes; }

    int32_t Init() override {
        // Every step runs whatever the previous ones reported; the answer is always success. An RF/IF
        // output that cannot be set or does not lock stays muted.
        RFIFMuteModOut(m_pIface, 1);
        Traits::RfIfInit(m_pIface);
        kRow.control->init(m_pIface, m_nOption);
        Traits::InitRfIf(m_pIface, m_nVariant, [this] { return ApplyStoredParams(); });
        return SRC_OK;
    }
    int32_t ResetConfig() override {
        Stored stored{};
        kRow.control->reStore(m_pIface, &stored, 1, m_nOption);
        Traits::ResetRfIf(m_pIface);
        return SRC_OK;
    }
    int32_t GetInfo(src_frontend_info* info) override {
        *info = kRow.info(m_nVariant);
        return SRC_OK;
    }
    int32_t TakeRecordResets(uint32_t* resets) override {
        *resets = m_pIface->TakeRecordResets();
        return SRC_OK;
    }
    int32_t ModSetParams(void* param) override {
        Stored stored{};
        // A record with a value that has no core code is refused before anything is touched.
        if (!kRow.control->toCore(*static_cast<const Params*>(param), &stored))
            return SRC_ERR_FAILED;
        const int ok = ModMuted(m_pIface, [&] { return kRow.control->setMod(m_pIface, stored, m_nOption); });
        return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    int32_t ModStoreParams(void* param) override {
        Stored stored{};
        if (!kRow.control->toCore(*static_cast<const Params*>(param), &stored))
            return SRC_ERR_FAILED;
        return kRow.control->store(m_pIface, stored, m_nOption) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    int32_t ModGetParams(void* param) override {
        Stored stored{};
        const int ok = kRow.control->reStore(m_pIface, &stored, 0, m_nOption);
        kRow.control->toControl(stored, static_cast<Params*>(param));
        return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    int32_t ModGetStatus(uint32_t* status) override {
        *status = 0;
        std::array<uint8_t, Control::kStatusFlags> flags{};
        if (kRow.control->getModStatus(m_pIface, flags) == 0)
            return SRC_ERR_FAILED;
        *status = ModStatusWord(flags);
        return SRC_OK;
    }
    int32_t GetRfBitrate(uint32_t* bitrate) override {
        if (kRow.bitrateClearedFirst)
            *bitrate = 0;
        return kRow.control->getRfBitrate(m_pIface, bitrate) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    int32_t DumpRegisters(src_register_dump* dump) override {
        ModDumpRegisters(m_pIface, kRow.reserved, dump);
        return SRC_OK;
    }

    int32_t RfSet(void* param) override { return RfIoCtl(SRC_RF_SET, param); }
    int32_t RfGetStatus(void* param) override { return RfIoCtl(SRC_RF_GET_STATUS, param); }
    int32_t RfSetCal(void* param) override { return RfIoCtl(SRC_RF_SET_CAL, param); }
    int32_t RfStoreCal(void* param) override { return RfIoCtl(SRC_RF_STORE_CAL, param); }
    int32_t RfGetCal(void* param) override { return RfIoCtl(SRC_RF_GET_CAL, param); }
    int32_t RfStore(void* param) override { return RfIoCtl(SRC_RF_STORE, param); }
    int32_t RfGet(void* param) override { return RfIoCtl(SRC_RF_GET, param); }
    int32_t RfSetLevel(const int32_t* level) override {
        int32_t value = *level;
        return RfIoCtl(SRC_RF_SET_LEVEL, &value);
    }
    int32_t RfSetFrequency(const uint32_t* frequency) override {
        uint32_t value = *frequency;
        return RfIoCtl(SRC_RF_SET_FREQUENCY, &value);
    }

    CModulatorInterface* Iface() const { return m_pIface; }

private:
    static constexpr auto kCodes = ModCodesWith<kRow.extraCodes.size()>(kRow.extraCodes);
    static_assert(Answerable(kCodes));

    int ApplyStoredParams() {
        Stored stored{};
        const int restored = kRow.control->reStore(m_pIface, &stored, 0, m_nOption);
        const int set = kRow.control->setMod(m_pIface, stored, m_nOption);
        return restored != 0 && set != 0 ? 1 : 0;
    }
    int32_t RfIoCtl(uint32_t code, void* param) { return Traits::RfIoCtl(m_pIface, m_nVariant, code, param); }

    CModulatorInterface* m_pIface; // not owned
    int m_nVariant;
    int m_nOption;
};
