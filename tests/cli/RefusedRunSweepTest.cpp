// The sweep over every modulator model of the catalogue: a refused command line leaves the board as the
// steps before the refusal left it. After them the journal holds no register write (a mute excepted)
// and no write of a stored front-end record. Each row is one refused command line and the kinds of
// board it applies to; new refusals are new rows.
#include "cli/CliSupport.h"
#include "devices/qxdeviceinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Kinds of modulator board, as bits so that a row can name several.
enum EModKind : unsigned {
    kCable = 1u << 0,
    kTerrestrial = 1u << 1,
    kAtsc = 1u << 2,
    kSatellite = 1u << 3,
    kAnyModulator = kCable | kTerrestrial | kAtsc | kSatellite,
};

// Where the run is refused, which says what the journal may hold before the refusal.
enum class ERefusedAt {
    Options,    // an option error (status 1): nothing reaches the board, the journal stays empty
    Modulation, // the modulation (status 2), after the stored RF/IF settings were applied and stored
    RfIf,       // the RF/IF output (status 2), after the modulation was applied and stored
};

struct SRefusedRun {
    unsigned kinds;
    std::vector<std::string> options;
    ERefusedAt at;
};

// Numbers that do not fit their option's field; values the boards cannot produce: symbol rates, an
// Annex B modulation, RF frequencies outside the band; satellite constellation and code-rate pairs the
// core does not carry in the mode (the default mode is DVB-S).
const std::vector<SRefusedRun> kRefusedRuns = {
    {kAnyModulator, {"--frequency", "5000"}, ERefusedAt::Options},
    {kAnyModulator, {"--frequency", "99999999999"}, ERefusedAt::Options},
    {kAnyModulator, {"--symbolrate", "-1"}, ERefusedAt::Options},
    {kAnyModulator, {"--CellId", "99999999"}, ERefusedAt::Options},
    {kAnyModulator, {"--CellId", "-1"}, ERefusedAt::Options},
    {kAnyModulator, {"--device", "abc"}, ERefusedAt::Options},
    {kCable, {"--symbolrate", "0"}, ERefusedAt::Modulation},
    {kCable, {"--symbolrate", "1"}, ERefusedAt::Modulation},
    {kCable, {"--symbolrate", "40000000"}, ERefusedAt::Modulation},
    {kCable, {"--ANNEXB", "--modulation", "QAM_16"}, ERefusedAt::Modulation},
    {kCable | kTerrestrial, {"--frequency", "49.999"}, ERefusedAt::RfIf},
    {kCable | kTerrestrial, {"--frequency", "1050"}, ERefusedAt::RfIf},
    {kSatellite, {"--symbolrate", "0"}, ERefusedAt::Modulation},
    {kSatellite, {"--symbolrate", "100000000"}, ERefusedAt::Modulation},
    {kSatellite, {"--frequency", "900"}, ERefusedAt::RfIf},
    {kSatellite, {"--frequency", "2200"}, ERefusedAt::RfIf},
    {kSatellite, {"--symbolrate", "200000000"}, ERefusedAt::Modulation},
    {kSatellite, {"--symbolrate", "250000000"}, ERefusedAt::Modulation},
    {kSatellite, {"--fec", "FEC_4_5"}, ERefusedAt::Modulation},
    {kSatellite, {"--modulation", "8PSK", "--fec", "FEC_1_2"}, ERefusedAt::Modulation},
    {kSatellite, {"--modulation", "32APSK", "--fec", "FEC_3_4"}, ERefusedAt::Modulation},
    {kSatellite,
     {"--DvbSMode", "DVB_DSNG", "--modulation", "16APSK", "--fec", "FEC_3_4"},
     ERefusedAt::Modulation},
    {kSatellite, {"--DvbSMode", "DVB_S2", "--fec", "FEC_7_8"}, ERefusedAt::Modulation},
    {kSatellite,
     {"--DvbSMode", "DVB_S2", "--modulation", "8PSK", "--fec", "FEC_1_2"},
     ERefusedAt::Modulation},
    {kSatellite,
     {"--DvbSMode", "DVB_S2", "--modulation", "32APSK", "--fec", "FEC_1_2"},
     ERefusedAt::Modulation},
    {kSatellite,
     {"--DvbSMode", "DVB_S2", "--modulation", "QAM_16", "--fec", "FEC_3_4"},
     ERefusedAt::Modulation},
};

struct SModulatorModel {
    uint16_t product;
    bool usb;
    EModKind kind;
    std::string name;
};

void PrintTo(const SModulatorModel& model, std::ostream* os) {
    *os << model.name;
}

// Every catalogue model whose board is driven as a modulator (its first sub-device decides, as for
// the program).
std::vector<SModulatorModel> ModulatorModels() {
    std::vector<SModulatorModel> models;
    const auto add = [&](const _QXDEVICETABLE_* const* table, int count, bool usb) {
        for (int i = 0; i < count; i++) {
            const _QXDEVICETABLE_& entry = *table[i];
            EModKind kind{};
            switch (QxKindOf(entry.Info[0])) {
            case EQxKind::ModCable:
                kind = kCable;
                break;
            case EQxKind::ModTerr:
            case EQxKind::ModTerrOther:
                kind = kTerrestrial;
                break;
            case EQxKind::ModAtsc:
                kind = kAtsc;
                break;
            case EQxKind::ModSat:
                kind = kSatellite;
                break;
            default:
                continue;
            }
            char hex[8];
            snprintf(hex, sizeof hex, "%04x", entry.ProductId);
            models.push_back({entry.ProductId, usb, kind, std::string(usb ? "usb_" : "pci_") + hex});
        }
    };
    add(pDeviceTablePCI, GetNumberOfDevTablePCI(), false);
    add(pDeviceTableUSB, GetNumberOfDevTableUSB(), true);
    return models;
}

// The first device address after the stored front-end records: the board's own control words and the
// area's check bytes follow, and every run's close writes them.
constexpr unsigned long kBoardAreaAddress = 168;
constexpr unsigned long kRfIfRecordAddress = 44;

// The device address of a journal line "eeprom write at A: N bytes" that writes a stored front-end
// record, or -1.
long RecordWrite(const std::string& line) {
    static const std::string prefix = "eeprom write at ";
    if (line.rfind(prefix, 0) != 0)
        return -1;
    const unsigned long address = std::stoul(line.substr(prefix.size()));
    return address < kBoardAreaAddress ? static_cast<long>(address) : -1;
}

// A mailbox write other than one that mutes the output.
bool RegisterWrite(const std::string& line) {
    static const std::string mute = "write 0x0800 = ";
    if (line.rfind("write 0x", 0) != 0)
        return false;
    return line.rfind(mute, 0) != 0 || (std::stoul(line.substr(mute.size()), nullptr, 16) & 1) == 0;
}

class RefusedRunSweep : public FarmTest, public testing::WithParamInterface<SModulatorModel> {};

TEST_P(RefusedRunSweep, NoRefusedRunWritesARegisterOrAStoredRecord) {
    const SModulatorModel& model = GetParam();
    if (std::none_of(kRefusedRuns.begin(), kRefusedRuns.end(),
                     [&](const SRefusedRun& row) { return (row.kinds & model.kind) != 0; }))
        GTEST_SKIP() << "no refused command line applies to this kind of board";
    char product[8];
    snprintf(product, sizeof product, "0x%04x", model.product);
    const ProgramResult added =
        RunProgram(QXSIM_PATH, {"add", farm, product, "--bus", model.usb ? "usb" : "pci"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string node = added.out.substr(0, added.out.find('\n'));
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});

    for (const SRefusedRun& row : kRefusedRuns) {
        if ((row.kinds & model.kind) == 0)
            continue;
        std::string what;
        for (const std::string& option : row.options)
            what += " " + option;
        SCOPED_TRACE(what);
        std::filesystem::remove(node + "/journal");
        std::vector<std::string> args{"--play", stream};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const ProgramResult r = RunBounded(args);
        EXPECT_EQ(r.status, row.at == ERefusedAt::Options ? 1 : 2) << r.out << r.err;
        EXPECT_EQ(r.out.find("Playing file"), std::string::npos) << r.out;

        const std::vector<std::string> journal = CTempFarm::Journal(node);
        if (row.at == ERefusedAt::Options) {
            EXPECT_TRUE(journal.empty()) << journal.front();
            continue;
        }
        // The last stored record the run wrote: the RF/IF record, then for a refused RF/IF output the
        // modulation record stored after it. Nothing may be written after it.
        size_t last = journal.size();
        for (size_t i = 0; i < journal.size(); i++)
            if (RecordWrite(journal[i]) >= 0)
                last = i;
        ASSERT_LT(last, journal.size()) << "no stored record written";
        size_t lastRfIf = journal.size();
        for (size_t i = 0; i < journal.size(); i++)
            if (RecordWrite(journal[i]) == static_cast<long>(kRfIfRecordAddress))
                lastRfIf = i;
        ASSERT_LT(lastRfIf, journal.size()) << "the stored RF/IF settings were not applied";
        size_t recordsAfterRfIf = 0;
        for (size_t i = lastRfIf + 1; i < journal.size(); i++)
            recordsAfterRfIf += RecordWrite(journal[i]) >= 0 ? 1 : 0;
        EXPECT_EQ(recordsAfterRfIf, row.at == ERefusedAt::RfIf ? 1u : 0u) << journal[last];
        for (size_t i = last + 1; i < journal.size(); i++)
            EXPECT_FALSE(RegisterWrite(journal[i])) << "after " << journal[last] << ": " << journal[i];
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModulatorModel, RefusedRunSweep, testing::ValuesIn(ModulatorModels()),
                         [](const testing::TestParamInfo<SModulatorModel>& param) {
                             return param.param.name;
                         });

} // namespace
