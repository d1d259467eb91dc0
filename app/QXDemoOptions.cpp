/*
 * Turns the command line into a run mode and filled option sets. ProcessCommandline takes one
 * option at a time from the scanner, notes it in s_Given, converts its text through a keyword
 * table or a number reader, and stores the value in one or more of the global sets; text that
 * cannot be converted ends the program through Error. The globals keep their values between
 * parses, so a second parse in one process needs ResetCommandline first. OptionGiven later tells a
 * value the user typed from a default.
 */
#include "app/QXDemoOptions.h"

#include "app/msg.h"
#include "system/strfunc.h"

#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

// One set for each kind of run or board. The parser fills several of them from a single option, so
// whichever routine runs afterwards finds the value in its own set.
_SPlayOpt POptions;
_SRecOpt ROptions;
_SModDVBCOpt ModDVBCOptions;
_SModDVBTOpt ModDVBTOptions;
_SModDVBS2Opt ModDVBS2Options;
_SModDVBATSCOpt ModDVBATSCOptions;
_STunDVBCAnnexAOpt TunDVBCAnnexAOptions;
_STunDVBCAnnexBOpt TunDVBCAnnexBOptions;
_STunDVBTOpt TunDVBTOptions;
_STunDVBT2Opt TunDVBT2Options;
_STunDVBSS2Opt TunDVBSS2Options;

// Holds the scanner's argument pointer, not a copy: the argument text must outlive its use, and
// nothing here frees it.
char* s_pFilename = nullptr;

// The numbers are the src_code_rate values and also index the code rate tables of the modulator
// routines. In this and the following tables the null name ends the search, and a value must not
// be negative because Keyword takes a negative result as not found.
constexpr CItemValue FecItems[] = {
    {"FEC_1_2", 1},  {"FEC_2_3", 2},   {"FEC_3_4", 3},  {"FEC_4_5", 4},  {"FEC_5_6", 5},
    {"FEC_7_8", 7},  {"FEC_8_9", 8},   {"FEC_1_4", 10}, {"FEC_1_3", 11}, {"FEC_2_5", 12},
    {"FEC_3_5", 13}, {"FEC_9_10", 14}, {nullptr, -1},
};
// Roll-off factor in hundredths.
constexpr CItemValue FilterRollOffItems[] = {
    {"12", 0}, {"13", 1}, {"15", 2}, {"18", 3}, {"20", 4}, {"25", 5}, {"35", 6}, {nullptr, -1},
};
// The order matches kBandwidth in the terrestrial routine, where 0 is 8 MHz.
constexpr CItemValue BandwidthItems[] = {
    {"8_MHZ", 0}, {"7_MHZ", 1}, {"6_MHZ", 2}, {"5_MHZ", 3}, {nullptr, -1},
};
// The search is linear, so the order of the entries does not matter, only the numbers: QAM_64
// stands before QAM_32 but has the higher value.
constexpr CItemValue ModulationItems[] = {
    {"QPSK", 0}, {"QAM_16", 1},  {"QAM_64", 3},  {"QAM_32", 2}, {"QAM_128", 4}, {"QAM_256", 5},
    {"8PSK", 9}, {"16APSK", 10}, {"32APSK", 11}, {"8VSB", 6},   {nullptr, -1},
};
constexpr CItemValue TransmissionModeItems[] = {
    {"2K", 0},
    {"4K", 1},
    {"8K", 2},
    {nullptr, -1},
};
// The guard interval is 1/n of the symbol.
constexpr CItemValue GuardItervalItems[] = {
    {"4", 3}, {"8", 2}, {"16", 1}, {"32", 0}, {nullptr, -1},
};
constexpr CItemValue InversionItems[] = {
    {"ON", 1},
    {"OFF", 0},
    {nullptr, -1},
};
constexpr CItemValue DvbSModeItems[] = {
    {"DVB_S", 0},
    {"DVB_DSNG", 1},
    {"DVB_S2", 2},
    {nullptr, -1},
};
// I64_J2, I32_J4, I16_J8, I8_J16 and I12_J17 take 8 to 12, the positions of their texts in the
// cable routine's display table.
constexpr CItemValue InterleaverItems[] = {
    {"I128_J1", 0}, {"I128_J2", 1}, {"I128_J3", 2},  {"I128_J4", 3}, {"I128_J5", 4},
    {"I128_J6", 5}, {"I128_J7", 6}, {"I128_J8", 7},  {"I64_J2", 8},  {"I32_J4", 9},
    {"I16_J8", 10}, {"I8_J16", 11}, {"I12_J17", 12}, {nullptr, -1},
};
constexpr CItemValue LNBVoltItems[] = {
    {"LNB_VOLT_13", 0},
    {"LNB_VOLT_18", 1},
    {"LNB_VOLT_OFF", 2},
    {nullptr, -1},
};

// Links the name of a long option to the keywords it accepts. The names are spelled as in
// LongOptions, and the null pair marks the end.
constexpr COptionKeywords OptionKeywords[] = {
    {"fec", FecItems},
    {"bandwidth", BandwidthItems},
    {"modulation", ModulationItems},
    {"tmode", TransmissionModeItems},
    {"guard", GuardItervalItems},
    {"inversion", InversionItems},
    {"fltrolloff", FilterRollOffItems},
    {"DvbSMode", DvbSModeItems},
    {"interleaver", InterleaverItems},
    {"LNBVolt", LNBVoltItems},
    {nullptr, nullptr},
};

namespace {

// Values returned by the scanner for the long options that have no letter.
enum : int {
    // These numbers share one switch with the option letters. They stay clear of the letter codes,
    // of '?' and of the -1 that marks the end, and each must be unique, since NoteGiven finds the
    // table entry by this value.
    OPT_F_BITRATE = 0,
    OPT_O_BITRATE = 1,
    OPT_INVERSION = 2,
    OPT_IF = 3,
    OPT_FEC = 4,
    OPT_GUARD = 5,
    OPT_DVBH = 6,
    OPT_CELLID = 7,
    OPT_RFLEVEL = 8,
    OPT_INTERLEAVER = 9,
    OPT_INIT = 10,
    OPT_ANNEXB = 11,
    OPT_FLTROLLOFF = 12,
    OPT_DVBSMODE = 13,
    OPT_LNBTONE = 14,
    OPT_LNBVOLT = 15,
    OPT_LNBHIGHVOLT = 16,
    OPT_PLPID = 17,
    OPT_TIME = 18,
};

} // namespace

// A colon after a letter means that it takes an argument; h and ? take none.
constexpr char ShortOptions[] = "h?p:r:l:c:v:f:s:m:b:t:d:";

// The last column is what the scanner returns and the switch in ProcessCommandline handles. An
// option with a letter returns that letter, so -f and --frequency reach the same case. The entry
// with the null name ends the loops over this table.
constexpr qxopt::option LongOptions[] = {
    {"help", qxopt::no_arg, nullptr, 'h'},
    {"verbose", qxopt::required_arg, nullptr, 'v'},
    {"play", qxopt::required_arg, nullptr, 'p'},
    {"record", qxopt::required_arg, nullptr, 'r'},
    {"f_bitrate", qxopt::required_arg, nullptr, OPT_F_BITRATE},
    {"o_bitrate", qxopt::required_arg, nullptr, OPT_O_BITRATE},
    {"length", qxopt::required_arg, nullptr, 'l'},
    {"loop", qxopt::required_arg, nullptr, 'c'},
    {"time", qxopt::required_arg, nullptr, OPT_TIME},
    {"frequency", qxopt::required_arg, nullptr, 'f'},
    {"symbolrate", qxopt::required_arg, nullptr, 's'},
    {"fec", qxopt::required_arg, nullptr, OPT_FEC},
    {"bandwidth", qxopt::required_arg, nullptr, 'b'},
    {"modulation", qxopt::required_arg, nullptr, 'm'},
    {"tmode", qxopt::required_arg, nullptr, 't'},
    {"guard", qxopt::required_arg, nullptr, OPT_GUARD},
    {"inversion", qxopt::required_arg, nullptr, OPT_INVERSION},
    {"DVBH", qxopt::no_arg, nullptr, OPT_DVBH},
    {"ANNEXB", qxopt::no_arg, nullptr, OPT_ANNEXB},
    {"fltrolloff", qxopt::required_arg, nullptr, OPT_FLTROLLOFF},
    {"DvbSMode", qxopt::required_arg, nullptr, OPT_DVBSMODE},
    {"CellId", qxopt::required_arg, nullptr, OPT_CELLID},
    {"IF", qxopt::no_arg, nullptr, OPT_IF},
    {"RFLevel", qxopt::required_arg, nullptr, OPT_RFLEVEL},
    {"interleaver", qxopt::required_arg, nullptr, OPT_INTERLEAVER},
    {"device", qxopt::required_arg, nullptr, 'd'},
    {"init", qxopt::no_arg, nullptr, OPT_INIT},
    {"LNBTone", qxopt::no_arg, nullptr, OPT_LNBTONE},
    {"LNBVolt", qxopt::required_arg, nullptr, OPT_LNBVOLT},
    {"LNBHighVolt", qxopt::no_arg, nullptr, OPT_LNBHIGHVOLT},
    {"PLPID", qxopt::required_arg, nullptr, OPT_PLPID},
    {nullptr, 0, nullptr, 0},
};

namespace {

// The options given on the command line, by their position in LongOptions.
std::bitset<std::size(LongOptions)> s_Given;

// Turns the scanner's return value into a table position: --RFLevel returns 8 and sets bit 23.
// Short forms count as well, as -f and --frequency share one entry. Values without an entry, such
// as -1 at the end, change nothing.
void NoteGiven(int value) {
    for (size_t i = 0; LongOptions[i].name != nullptr; i++) {
        if (LongOptions[i].val == value) {
            s_Given.set(i);
            return;
        }
    }
}

} // namespace

// Takes the long name without dashes, in exactly the spelling of LongOptions; an unknown name
// gives false. ApplyRfIf asks for "RFLevel" this way, so renaming that option has to be done in
// both places.
bool OptionGiven(const char* longName) {
    for (size_t i = 0; LongOptions[i].name != nullptr; i++) {
        if (strcmp(LongOptions[i].name, longName) == 0)
            return s_Given.test(i);
    }
    return false;
}

// Gives -1 when no name matches, which cannot be mistaken for a hit because the tables hold values
// from 0 upwards.
int GetItemValue(const CItemValue* table, const char* text) {
    for (; table->name != nullptr; table++) {
        if (__stricmp(table->name, text) == 0)
            return table->value;
    }
    return -1;
}

namespace {

// The option's argument; a missing one ends the program with the option's message.
const char* Argument(const char* message) {
    if (qxopt::optarg == nullptr)
        Error(message);
    return qxopt::optarg;
}

// A number that its option cannot take ends the program like the other option errors, naming the
// option, the text given and the values the field holds. Nothing here needs destroying: the fuzz
// target leaves Error by a long jump.
[[noreturn]] void NumberError(const char* option, const char* text, const char* fault, const char* range) {
    // With at most 64 characters of the user's text, the option name, the fault and the range all
    // fit into the line.
    constexpr size_t kShown = 64; // characters of the text shown, so that a long one leaves the range
    char line[256];
    // An empty argument is shown as two quotes, so the message does not seem to lack its text. A
    // bad loop count reads "--loop abc: not a number (-2147483648 to 2147483647)".
    snprintf(line, sizeof line, "%s %.*s%s: %s (%s)", option, static_cast<int>(kShown),
             *text != '\0' ? text : "\"\"", strlen(text) > kShown ? "..." : "", fault, range);
    Error(line);
}

// A base-10 integer: leading blanks and a sign, then the digits up to the first other character. Text
// without a digit, and a value outside min..max (which its field would wrap), end the program.
int64_t ReadInteger(const char* option, const char* text, int64_t min, int64_t max) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    // strtoll leaves end at the start of the text when it finds no digit; its result of 0 alone
    // could not be told from a typed 0.
    const bool digits = end != text;
    if (!digits || errno == ERANGE || value < min || value > max) {
        // Two 64-bit numbers of up to 20 characters each, " to " and the terminator fit in 48. For
        // --PLPID 300 the text is "0 to 255".
        char range[48];
        snprintf(range, sizeof range, "%lld to %lld", static_cast<long long>(min),
                 static_cast<long long>(max));
        NumberError(option, text, digits ? "out of range" : "not a number", range);
    }
    return value;
}

// An unsigned 32-bit count or rate.
uint32_t ReadUnsigned(const char* option, const char* missing) {
    // The minimum of 0 refuses "-1", which a plain cast would turn into 4294967295.
    return static_cast<uint32_t>(
        ReadInteger(option, Argument(missing), 0, std::numeric_limits<uint32_t>::max()));
}

// The signed counterpart for options where a negative number is accepted, such as --loop and
// --verbose.
int32_t ReadSigned(const char* option, const char* missing) {
    return static_cast<int32_t>(ReadInteger(option, Argument(missing), std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
}

// A decimal number (leading blanks, sign, digits, fraction, exponent) times 10^scale, truncated toward
// zero on the exact decimal value and saturated to 64 bits; false when the text holds no digit.
// Working on the digits rather than a binary floating-point product keeps "64.002" MHz at 64002000 Hz
// instead of one hertz less.
bool ReadScaledDecimal(const char* text, int scale, int64_t* result) {
    // The limit is the largest positive value for both signs, so negating the magnitude at the end
    // cannot overflow.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const char* p = text;
    // The cast is needed because isspace and isdigit are undefined for negative values, which a
    // plain char can hold.
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    // Digits and exponent together hold the number: "64.002" with scale 6 collects 64002 while the
    // three fraction digits take the exponent from 6 to 3, which gives 64002000. Eighteen digits
    // always fit into 64 bits.
    uint64_t digits = 0; // the first 18 significant digits
    int significant = 0;
    int exponent = scale; // power of ten that digits is to be multiplied by
    bool anyDigit = false;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        anyDigit = true;
        if (significant < 18) {
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            // Leading zeros leave digits at 0 and are not counted, so they use up none of the 18
            // places.
            significant += digits != 0 ? 1 : 0;
        } else {
            exponent++; // an integer digit beyond the precision kept
        }
    }
    if (*p == '.') {
        for (p++; isdigit(static_cast<unsigned char>(*p)); p++) {
            anyDigit = true;
            if (significant < 18) {
                digits = digits * 10 + static_cast<uint64_t>(*p - '0');
                significant += digits != 0 ? 1 : 0;
                // A fraction digit that is kept lowers the exponent, also when it is a leading
                // zero: "0.05" gives 5 with two steps down. Those beyond the 18 places are dropped
                // without touching the exponent.
                exponent--;
            }
        }
    }
    // This refuses an empty text, a lone sign and a lone point, while ".5" and "5." pass.
    if (!anyDigit)
        return false;
    if (*p == 'e' || *p == 'E') {
        // Read through a second pointer, because an "e" without digits behind it is no exponent:
        // "5e" stays 5. Whatever follows the number is not looked at.
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-')
            expNegative = *q++ == '-';
        if (isdigit(static_cast<unsigned char>(*q))) {
            int value = 0;
            // The value stops growing once it reaches 1000, so a long run of exponent digits
            // cannot overflow the int.
            for (; isdigit(static_cast<unsigned char>(*q)); q++)
                value = value < 1000 ? value * 10 + (*q - '0') : value; // far beyond any 64-bit result
            exponent += expNegative ? -value : value;
        }
    }
    // Dropping one digit at a time truncates like a single division: "-35.57" with scale 1
    // collects 3557 and exponent -1, which leaves 355 and then -355. The test for zero ends the
    // loop early when nothing is left.
    for (; exponent < 0 && digits != 0; exponent++)
        digits /= 10;
    // The limit is tested before multiplying, so the product cannot wrap. Once the limit is
    // reached it stays there for the remaining steps.
    for (; exponent > 0 && digits != 0; exponent--)
        digits = digits > kLimit / 10 ? kLimit : digits * 10;
    const auto magnitude = static_cast<int64_t>(digits > kLimit ? kLimit : digits);
    *result = negative ? -magnitude : magnitude;
    return true;
}

// Frequency in MHz to Hz, exact up to the 32-bit field's 4294.967295 MHz.
uint32_t ReadFrequency(const char* text) {
    // Scale 6 turns MHz into Hz: "474.5" gives 474500000. A huge number arrives saturated to 64
    // bits and so still fails the range check instead of wrapping into it.
    constexpr const char* kRange = "0 to 4294.967295 MHz";
    int64_t hz = 0;
    if (!ReadScaledDecimal(text, 6, &hz))
        NumberError("--frequency", text, "not a number", kRange);
    if (hz < 0 || hz > std::numeric_limits<uint32_t>::max())
        NumberError("--frequency", text, "out of range", kRange);
    return static_cast<uint32_t>(hz);
}

// RF level in dB to tenths of a dB, truncated toward zero.
int32_t ReadRfLevel(const char* text) {
    // The ends are the 32-bit limits divided by ten. "-35.5" is stored as -355, the unit ApplyRfIf
    // works in.
    constexpr const char* kRange = "-214748364.8 to 214748364.7 dB";
    int64_t tenths = 0;
    if (!ReadScaledDecimal(text, 1, &tenths))
        NumberError("--RFLevel", text, "not a number", kRange);
    if (tenths < std::numeric_limits<int32_t>::min() || tenths > std::numeric_limits<int32_t>::max())
        NumberError("--RFLevel", text, "out of range", kRange);
    return static_cast<int32_t>(tenths);
}

// Both a missing argument and an unknown keyword end the program with the same message, so a
// caller receives only values from the table: "QAM_64" gives 3.
int32_t Keyword(const CItemValue* table, const char* message) {
    const int32_t value = GetItemValue(table, Argument(message));
    if (value < 0)
        Error(message);
    return value;
}

// The cast is not checked, so the numbers in the table have to match the enum E.
template <typename E> E KeywordAs(const CItemValue* table, const char* message) {
    return static_cast<E>(Keyword(table, message));
}

} // namespace

// Puts back the defaults of the option types and clears what else a parse leaves behind. A new
// option set or parser global has to be added here too, or its values carry over into the next
// parse.
void ResetCommandline() {
    POptions = {};
    ROptions = {};
    ModDVBCOptions = {};
    ModDVBTOptions = {};
    ModDVBS2Options = {};
    ModDVBATSCOptions = {};
    TunDVBCAnnexAOptions = {};
    TunDVBCAnnexBOptions = {};
    TunDVBTOptions = {};
    TunDVBT2Options = {};
    TunDVBSS2Options = {};
    SetVerboseLevel(0);
    s_pFilename = nullptr;
    s_Given.reset();
    // Drops the pointer to the last argument of the earlier command line.
    qxopt::optarg = nullptr;
    optind = 0; // the scanner starts again at the first argument
}

// Returns the run mode and leaves the values in the globals. Options are handled in the order
// typed, so a later one overwrites an earlier one, and those after a help request or a faulty
// option are not read.
int ProcessCommandline(int argc, char* argv[]) {
    // Lets the scanner print its own messages; the default case below relies on that and adds only
    // a general line.
    opterr = 1;
    int mode = RUN_HELP;
    for (;;) {
        const int c = qxopt::getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        // Noted before the value is converted, in one place for all cases, so a new option needs
        // no code for it.
        NoteGiven(c);
        switch (c) {
        case -1:
            return mode;
        case 'h':
            // Help wins over a play or record option that came before it.
            return RUN_HELP;
        case 'v':
            SetVerboseLevel(ReadSigned("--verbose", "Verbose value not specified!"));
            break;
        case 'p':
        case 'r': {
            const char* file = Argument("No filename specified!");
            // RUN_HELP doubles as "no mode chosen yet", so a second -p or -r also ends here.
            if (mode != RUN_HELP)
                Error("Play & Record simultaneously not supported!");
            s_pFilename = const_cast<char*>(file);
            mode = c == 'p' ? RUN_PLAY : RUN_RECORD;
            break;
        }
        case OPT_F_BITRATE:
            // Stored as a plain integer without scaling, unlike the frequency.
            POptions.nFileBitrate = ReadUnsigned("--f_bitrate", "No file bitrate specified");
            break;
        case OPT_O_BITRATE:
            POptions.nOutBitrate = ReadUnsigned("--o_bitrate", "No output bitrate specified");
            break;
        case 'l':
            ROptions.nLengthMB = ReadUnsigned("--length", "recording length (in MByte) not specified!");
            break;
        case 'c':
            POptions.nLoops = ReadSigned("--loop", "Loop count value not specified!");
            break;
        case OPT_TIME:
            ROptions.nTimeSec = ReadUnsigned("--time", "recording time (in secs) not specified!");
            break;
        case 'f': {
            // Converted once, from MHz to Hz, and then copied, so the sets cannot differ in
            // rounding.
            const uint32_t hz = ReadFrequency(Argument("No frequency specified!"));
            ModDVBCOptions.nRfFrequency = hz;
            ModDVBS2Options.nRfFrequency = hz;
            ModDVBTOptions.nRfFrequency = hz;
            TunDVBCAnnexAOptions.nFrequency = hz;
            TunDVBCAnnexBOptions.nFrequency = hz;
            TunDVBTOptions.nFrequency = hz;
            TunDVBT2Options.nFrequency = hz;
            TunDVBSS2Options.nFrequency = hz;
            break;
        }
        case 's': {
            // The rate is typed in full, with no scaling as for the frequency: 6900000 is stored
            // as it stands.
            const uint32_t rate = ReadUnsigned("--symbolrate", "No Symbol rate specified!");
            ModDVBCOptions.nSymbolRate = rate;
            ModDVBS2Options.nSymbolRate = rate;
            TunDVBSS2Options.nSymbolRate = rate;
            TunDVBCAnnexAOptions.nSymbolRate = rate;
            break;
        }
        case OPT_FEC: {
            // The keyword is stored without a check against the standard or the modulation. For
            // the satellite board an unsupported combination comes to light when Set refuses it.
            const auto fec = KeywordAs<src_code_rate>(FecItems, "No FEC-rate specified!");
            ModDVBTOptions.eCodeRate = fec;
            ModDVBS2Options.eCodeRate = fec;
            break;
        }
        case 'b': {
            const auto bandwidth = KeywordAs<src_bandwidth>(BandwidthItems, "No Bandwidth specified!");
            ModDVBTOptions.eBandwidth = bandwidth;
            TunDVBTOptions.eBandwidth = bandwidth;
            TunDVBT2Options.eBandwidth = bandwidth;
            break;
        }
        case 'm': {
            // One keyword list serves all boards, so whether the chosen one knows the modulation
            // is decided later, by its controller.
            const auto modulation = KeywordAs<src_modulation>(ModulationItems, "No modulation specified!");
            ModDVBCOptions.eModulation = modulation;
            ModDVBTOptions.eModulation = modulation;
            ModDVBS2Options.eModulation = modulation;
            TunDVBCAnnexBOptions.eModulation = modulation;
            TunDVBCAnnexAOptions.eModulation = modulation;
            break;
        }
        case 't':
            ModDVBTOptions.eTransmitMode =
                KeywordAs<src_transmit_mode>(TransmissionModeItems, "No transmission mode specified!");
            break;
        case OPT_GUARD:
            ModDVBTOptions.eGuard =
                KeywordAs<src_guard_interval>(GuardItervalItems, "No guard interval specified!");
            break;
        case OPT_INVERSION: {
            const auto inversion =
                KeywordAs<src_spectral_inversion>(InversionItems, "No inversion specified!");
            TunDVBCAnnexAOptions.eInversion = inversion;
            ModDVBCOptions.eInversion = inversion;
            ModDVBTOptions.eInversion = inversion;
            ModDVBS2Options.eInversion = inversion;
            break;
        }
        case OPT_DVBH:
            ModDVBTOptions.bDvbH = 1;
            break;
        case OPT_ANNEXB:
            ModDVBCOptions.bAnnexB = 1;
            break;
        case OPT_FLTROLLOFF:
            ModDVBS2Options.eRollOff =
                KeywordAs<src_filter_rolloff>(FilterRollOffItems, "No rolloff specified!");
            break;
        case OPT_DVBSMODE:
            ModDVBS2Options.eDvbSMode = KeywordAs<src_dvbs_mode>(DvbSModeItems, "No DvbSMode specified!");
            break;
        case OPT_CELLID:
            // The range of 0 to 65535 is checked before the cast, so the cast loses nothing.
            ModDVBTOptions.nCellId =
                static_cast<uint16_t>(ReadInteger("--CellId", Argument("No dvb_h_cell_id specified!"), 0,
                                                  std::numeric_limits<uint16_t>::max()));
            break;
        case OPT_IF:
            // With bRfOutput at 0, ApplyRfIf hands back the applied IF frequency and PrintRfBlock
            // prints the IF lines instead of the RF ones.
            ModDVBCOptions.bRfOutput = 0;
            ModDVBTOptions.bRfOutput = 0;
            ModDVBS2Options.bRfOutput = 0;
            break;
        case OPT_RFLEVEL: {
            // Held in tenths of a dB. That this option was typed also matters later: ApplyRfIf
            // warns about a changed level only then.
            const int32_t level = ReadRfLevel(Argument("No RF output specified!"));
            ModDVBCOptions.nRfLevel = level;
            ModDVBTOptions.nRfLevel = level;
            ModDVBS2Options.nRfLevel = level;
            break;
        }
        case OPT_INTERLEAVER:
            ModDVBCOptions.eInterleaver =
                KeywordAs<src_interleaver>(InterleaverItems, "No interleaver specified!");
            break;
        case 'd':
            // Negative numbers are accepted; only what does not fit into 16 bits is refused.
            POptions.nDevice = static_cast<int16_t>(
                ReadInteger("--device", Argument("No device number specified"),
                            std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
            break;
        case OPT_INIT:
            // Replaces a mode chosen earlier on the line.
            mode = RUN_INIT;
            break;
        case OPT_LNBTONE:
            // A switch without an argument: its presence alone turns the tone on.
            TunDVBSS2Options.eTone = SEC_TONE_ON;
            break;
        case OPT_LNBVOLT:
            TunDVBSS2Options.eVoltage =
                KeywordAs<src_sec_voltage>(LNBVoltItems, "LNB voltage not specified!");
            break;
        case OPT_LNBHIGHVOLT:
            TunDVBSS2Options.bHighVoltage = 1;
            break;
        case OPT_PLPID:
            // Limited to 0 to 255 before the cast, so 256 is refused and does not become 0.
            TunDVBT2Options.nPlpId = static_cast<uint8_t>(ReadInteger(
                "--PLPID", Argument("No PLP ID specified!"), 0, std::numeric_limits<uint8_t>::max()));
            break;
        // Reached for any return value without a case above. The mode chosen so far is given up
        // for RUN_HELP, while values already stored stay in the globals.
        default:
            // The scanner has already explained the fault on standard error.
            Message(0, "  @@@ Incorrect command line option\n");
            return RUN_HELP;
        }
    }
}
