/*
 * Describes the hardware of the board models in one constant table and answers lookups from it. A
 * front end is found by kind and number, falling back to the kind's row numbered 0 and then to the
 * first row. Product rows are found separately and contribute only the flash flag. The chip list
 * and the default signal of a board both come from the row found this way, so they follow the same
 * fallback.
 */
#include "sim/board/SimModels.h"

#include "sim/board/SimFlash.h"
#include "sim/chips/SimCxd2820.h"
#include "sim/chips/SimEdt40607.h"
#include "sim/chips/SimNxt200x.h"
#include "sim/chips/SimStv0299.h"
#include "sim/chips/SimStv0360.h"
#include "sim/chips/SimStv0900.h"
#include "sim/chips/SimTda10021.h"

#include <iterator>
#include <memory>

namespace {

// This and the next two functions give a single chip the signature that the table's chips pointer
// needs. Each call creates a new device, so boards share no chip state.
void AddCxd2820(SimI2cDevices& devices) {
    devices.push_back(std::make_unique<CSimCxd2820>());
}

void AddEdt40607(SimI2cDevices& devices) {
    devices.push_back(std::make_unique<CSimEdt40607>());
}

void AddNxt200x(SimI2cDevices& devices) {
    devices.push_back(std::make_unique<CSimNxt200x>());
}

// Every default signal: -40 dBm, 30.0 dB SNR, no bit errors, spectrum not inverted, nominal lock times;
// only what tells the standards apart is set.
// L-band input: DVB-S QPSK 3/4, and DVB-S2 8PSK 3/4 (MODCOD 14).
// clang-format off
constexpr SimRfDefault kDvbS =
    {.std = SimRfStd::DvbS, .freq = 1500000000, .sr = 22500000, .mod = SimRfMod::Qpsk, .fec = SimRfFec::R3_4};
// 8PSK carries 3 bits a symbol, so rate 3/4 leaves about 2.25 useful bits, against 1.5 for the
// QPSK 3/4 signal above.
constexpr SimRfDefault kDvbS2 =
    {.std = SimRfStd::DvbS2, .freq = 1500000000, .sr = 22500000, .mod = SimRfMod::Psk8, .fec = SimRfFec::R3_4,
     .modcod = 14};
// The bandwidth stays at the default of 8 MHz, which fits this symbol rate: with the 15% roll-off
// of DVB-C, 6.9 MBd occupies about 7.9 MHz.
constexpr SimRfDefault kDvbC =
    {.std = SimRfStd::DvbC, .freq = 658000000, .sr = 6900000, .mod = SimRfMod::Qam64};
// J.83 Annex B, 64-QAM at its standard symbol rate.
constexpr SimRfDefault kJ83b =
    {.std = SimRfStd::J83b, .freq = 70000000, .sr = 5056941, .bw = 6, .mod = SimRfMod::Qam64};
// DVB-T 8k, 1/32, 64-QAM 2/3, not hierarchical.
constexpr SimRfDefault kDvbT =
    {.std = SimRfStd::DvbT, .freq = 522000000, .mod = SimRfMod::Qam64, .fec = SimRfFec::R2_3,
     .fecLp = SimRfFec::R2_3, .guard = SimRfGuard::G1_32, .fft = SimRfFft::K8};
// DVB-T2 with the single data PLP 0 (64-QAM 2/3, 64K LDPC).
constexpr SimRfDefault kDvbT2 =
    {.std = SimRfStd::DvbT2, .freq = 522000000, .mod = SimRfMod::Qam64, .fec = SimRfFec::R2_3,
     .guard = SimRfGuard::G1_32, .fft = SimRfFft::K32};
// The 6 MHz has to be given because the default is 8. The symbol rate stays 0, as in the other
// OFDM signals, where FFT size, guard interval and bandwidth set the timing.
constexpr SimRfDefault kIsdbT =
    {.std = SimRfStd::IsdbT, .freq = 474000000, .bw = 6, .mod = SimRfMod::Qam64, .fec = SimRfFec::R3_4,
     .guard = SimRfGuard::G1_8, .fft = SimRfFft::K8};
// clang-format on

using K = SimFrontEnd;
using F = SimI2cFormat;
using C = SimCoreKind;

// clang-format off
constexpr SimModel kModels[] = {
    // Boards without a front end (ASI only).
    {},
    // Receivers: the chips behind the FPGA I2C master.
    {.kind = K::RxSat, .type = 1, .name = "DVB-S: STV0299 and its synthesiser", .chips = SimAddStv0299Chips,
     .signal = &kDvbS},
    {.kind = K::RxSat, .type = 2,
     .name = "DVB-S/S2: STV0900, its tuner behind the repeater, the LNB controller",
     .chips = SimAddStv0900Chips, .signal = &kDvbS2},
    {.kind = K::RxSat, .name = "satellite receiver without simulated chips", .signal = &kDvbS},
    {.kind = K::RxCable, .type = 1, .name = "DVB-C: TDA10021 and its PLL behind the switch",
     .chips = SimAddTda10021Chips, .signal = &kDvbC},
    // ATSC / Annex B: the PLL sits on the chip's own bus.
    {.kind = K::RxCable, .type = 2, .name = "ATSC/QAM-B: NXT200x", .chips = AddNxt200x, .signal = &kJ83b},
    {.kind = K::RxCable, .type = 3, .name = "DVB-C: TDA10021 and its PLL behind the switch",
     .chips = SimAddTda10021Chips, .signal = &kDvbC},
    {.kind = K::RxCable, .type = 4, .name = "DVB-C: CXD2820 and its MOPLL tuner", .i2c = F::Extended,
     .chips = AddCxd2820, .signal = &kDvbC},
    {.kind = K::RxCable, .name = "cable receiver without simulated chips", .signal = &kDvbC},
    {.kind = K::RxTerr, .type = 1, .name = "DVB-T: STV0360 and its tuner", .chips = SimAddStv0360Chips,
     .signal = &kDvbT},
    {.kind = K::RxTerr, .type = 4, .name = "DVB-T: CXD2820 and its MOPLL tuner", .i2c = F::Extended,
     .chips = AddCxd2820, .signal = &kDvbT},
    {.kind = K::RxTerr, .type = 5, .name = "DVB-T2: CXD2820 and its MOPLL tuner", .i2c = F::Extended,
     .chips = AddCxd2820, .signal = &kDvbT2},
    {.kind = K::RxTerr, .type = 6, .name = "ISDB-T: EDT40607 module", .i2c = F::Extended,
     .chips = AddEdt40607, .signal = &kIsdbT},
    {.kind = K::RxTerr, .name = "terrestrial receiver without simulated chips", .signal = &kDvbT},
    // Modulators: the core behind the mailbox. The names are what `qxsim show` calls the core.
    {.kind = K::ModSat, .type = 1, .name = "DVB-S/DSNG/S2", .core = C::DvbS2},
    {.kind = K::ModSat, .type = 3, .name = "DVB-S/DSNG/S2", .core = C::DvbS2},
    {.kind = K::ModSat, .name = "DVB-S/DSNG/S2", .core = C::DvbS2},
    {.kind = K::ModCable, .type = 1, .name = "DVB-C", .core = C::DvbC},
    // The DVB-C modulator that keeps its FPGA images in on-board flash.
    {.kind = K::ModCable, .type = 1, .product = SIM_FLASH_PRODUCT, .name = "DVB-C", .core = C::DvbC,
     .flash = true},
    {.kind = K::ModCable, .name = "DVB-C", .core = C::DvbC},
    {.kind = K::ModTerr, .type = 1, .name = "DVB-T/H option 0", .core = C::DvbT0},
    {.kind = K::ModTerr, .type = 2, .name = "ATSC", .core = C::Atsc},
    {.kind = K::ModTerr, .type = 3, .name = "DVB-T/H option 1", .core = C::DvbT1},
    {.kind = K::ModTerr, .name = "DVB-T/H option 0", .core = C::DvbT0},
};
// clang-format on

const SimModel* Find(SimFrontEnd kind, uint8_t type) {
    // Product rows are passed over because they repeat the kind and number of a plain row: cable
    // modulator type 1 is in the table twice. This way the result does not depend on which of the
    // two comes first.
    for (const SimModel& model : kModels) {
        if (model.kind == kind && model.type == type && model.product == 0)
            return &model;
    }
    return nullptr;
}

} // namespace

// A terrestrial receiver of type 9 has no row, so it gets the one of type 0, without simulated
// chips. The result is never null and refers to the constant table, so callers may keep the
// reference.
const SimModel& SimFindModel(SimFrontEnd kind, uint8_t type) {
    const SimModel* model = Find(kind, type);
    if (model == nullptr)
        model = Find(kind, 0);
    return model != nullptr ? *model : kModels[0];
}

const SimModel* SimFindProduct(uint16_t product) {
    for (const SimModel& model : kModels) {
        // Plain rows carry product 0, so without the first test a board with product 0 would match
        // the very first row instead of getting null.
        if (product != 0 && model.product == product)
            return &model;
    }
    return nullptr;
}

SimModel SimModelOf(const SimBoardConf& conf) {
    // This is a copy, because the flash flag is changed below and the table is constant.
    SimModel model = SimFindModel(conf.frontend, conf.frontendType);
    const SimModel* own = SimFindProduct(conf.product);
    // The product alone decides on the flash; whatever the front end's row says is overwritten.
    // Product 0x0141 therefore has flash even with another front end configured, while its name,
    // core and chips still come from that front end's row.
    model.flash = own != nullptr && own->flash;
    return model;
}

SimI2cDevices SimCreateI2cDevices(const SimBoardConf& conf) {
    SimI2cDevices devices;
    // Boards without simulated chips have a null pointer here and get an empty list.
    if (const auto chips = SimModelOf(conf).chips)
        chips(devices);
    return devices;
}

SimRfSignal SimDefaultSignal(SimFrontEnd kind, uint8_t type) {
    SimRfSignal rf;
    // Modulators and boards without a front end have no default signal and get SimRfSignal as
    // constructed.
    if (const SimRfDefault* d = SimFindModel(kind, type).signal) {
        // Every field of SimRfDefault is copied, including those a row left at their defaults,
        // such as a bandwidth of 8. A field added to that struct needs its own line here, or its
        // value never reaches the board.
        rf.std = d->std;
        rf.freq = d->freq;
        rf.sr = d->sr;
        rf.bw = d->bw;
        rf.mod = d->mod;
        rf.fec = d->fec;
        rf.fecLp = d->fecLp;
        rf.guard = d->guard;
        rf.fft = d->fft;
        rf.modcod = d->modcod;
    }
    return rf;
}
