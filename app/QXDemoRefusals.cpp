/*
 * Words two kinds of front-end trouble for the user: an option value the modulator refused, and
 * stored records that were reset to defaults. For a refusal, the reason, value and limits kept by
 * the modulator become one line in the units and keywords the options take. For resets, the record
 * bits taken from the controller are matched against a fixed table, and a mask shared across calls
 * remembers which were already reported.
 */
#include "app/QXDemoRefusals.h"

#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardModRfIf.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Decides which kinds ExplainRefusedSettings may cast to the modulator class; a kind added here
// must have a controller derived from it.
bool IsModulator(EController kind) {
    return kind == EController::ModDVBC || kind == EController::ModDVBT || kind == EController::ModDVBS2 ||
           kind == EController::ModDVBATSC;
}

// A frequency in Hz as the option takes it, in MHz without trailing zeros: "2150", "1550.001".
std::string Megahertz(uint32_t hertz) {
    // Integer arithmetic keeps every hertz: 1550001000 splits into 1550 and 1000, the fraction
    // prints as 001000, is trimmed to 001, and the result is 1550.001.
    std::string text = std::to_string(hertz / 1000000);
    uint32_t fraction = hertz % 1000000;
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06" PRIu32, fraction);
        std::string decimals = digits;
        // The fraction is not zero here, so a digit other than 0 is found and at least one decimal
        // stays.
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "." + decimals;
    }
    return text;
}

// The keyword of a modulation value, as --modulation takes it.
std::string ModulationKeyword(uint32_t value) {
    // The table ends at the entry with a null name; a value without an entry is shown as its
    // number instead.
    for (const CItemValue* item = ModulationItems; item->name != nullptr; item++)
        if (static_cast<uint32_t>(item->value) == value)
            return item->name;
    return std::to_string(value);
}

std::string RefusalText(const SModRefusal& refusal) {
    switch (refusal.what) {
    case SModRefusal::EWhat::SymbolRate:
        return "--symbolrate " + std::to_string(refusal.value) + " lies outside this board's range of " +
               std::to_string(refusal.min) + " to " + std::to_string(refusal.max) + " symbols per second";
    case SModRefusal::EWhat::RfFrequency:
        return "--frequency " + Megahertz(refusal.value) + " lies outside this board's range of " +
               Megahertz(refusal.min) + " to " + Megahertz(refusal.max) + " MHz";
    case SModRefusal::EWhat::AnnexBModulation: {
        std::string carried;
        for (const CItemValue* item = ModulationItems; item->name != nullptr; item++) {
            // Asking the modulator class about each table entry keeps the printed list in step
            // with the rule, with no second list to maintain.
            if (!CQXBoardModDVBC::AnnexBCarries(static_cast<src_modulation>(item->value)))
                continue;
            carried += (carried.empty() ? "" : ", ") + std::string(item->name);
        }
        return "--ANNEXB does not carry --modulation " + ModulationKeyword(refusal.value) +
               "; Annex B modulations: " + carried;
    }
    case SModRefusal::EWhat::None:
        break;
    }
    // An empty text tells the caller that there is nothing to explain, and no line is printed.
    return {};
}

// The records in the order their warnings are printed, with the words that name them.
struct SRecordName {
    uint32_t record;
    const char* name;
};
constexpr SRecordName kRecordNames[] = {
    {SRC_RECORD_CALIBRATION, "calibration values"},
    {SRC_RECORD_RF_IF, "RF/IF settings"},
    {SRC_RECORD_MODULATION, "modulation settings"},
    {SRC_RECORD_TUNING, "tuning settings"},
};

// The records already reported in this run.
uint32_t sReported = 0;

} // namespace

void ExplainRefusedSettings(EController kind, CQXBoardPlayRec* controller) {
    if (!IsModulator(kind))
        return;
    // The cast is unchecked, so the kind passed in has to match the controller's real class.
    const std::string text = RefusalText(static_cast<CQxBoardModRfIf*>(controller)->GetRefusal());
    if (!text.empty())
        fprintf(stderr, "%s: %s\n", GetProgramName(), text.c_str());
}

void WarnResetRecords(CQXBoardPlayRec* controller) {
    const uint32_t records = controller->TakeRecordResets();
    for (const SRecordName& entry : kRecordNames) {
        // With calibration reported earlier and the calibration and tuning bits set now, only the
        // tuning line is printed.
        if ((records & entry.record) == 0 || (sReported & entry.record) != 0)
            continue;
        sReported |= entry.record;
        WarningF("stored_record_reset", "the stored %s were invalid and were reset to the defaults",
                 entry.name);
    }
}
