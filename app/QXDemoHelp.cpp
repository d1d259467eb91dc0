/*
 * Prints the interactive help on standard output from constant text tables and reads the user's
 * choice from standard input. PrintHelp writes the description, lets ListDevices add the boards
 * found by the board manager, writes the menu and then loops: one character read selects one page
 * through kPages, until a character outside the page range ends it. The text tables all go through
 * PutLines to PutLine, which puts the program name in place of "%s". Nothing is kept between
 * calls, so the board list shows the state at the moment of the call.
 */
#include "app/QXDemoHelp.h"

#include "app/msg.h"
#include "board/QXDeviceRecords.h"
#include "devices/QxBoardManager.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace {

// Each page is printed line by line, every line followed by a newline; "%s" stands for the program name.
constexpr const char* kPlayPage[] = {
    "ASI Play",
    " -p, --play\t<filename>",
    "\t\tPlay a file to ASI output.",
    " --f_bitrate\t<bitrate>",
    "\t\tFile Bitrate in Bits/sec (ex. 14900000).",
    "             \t\t\tIf omitted, the file's measured bitrate is used.",
    " --o_bitrate\t<bitrate>",
    "\t\tOutput Bitrate in Bits/sec (ex. 16000000)",
    " -c, --loop\t<count> (ex. --loop 2)",
    "\t\tPlay file looping count.",
    " --device\t<DevNr> (ex. --device 0)",
    "\t\tSpecify the index number of the device.",
    " -v",
    "\t\tVerbose level 0~4, 0: Silent, 4: Screaming.",
    "",
    "Example:",
    " %s --play teststream.ts --o_bitrate 16000000 -c 10",
};

// The array takes its length from its entries, and kPages takes it over as a span, so lines can be
// added or removed without changing a count elsewhere.
constexpr const char* kRecordPage[] = {
    "ASI Record",
    " -r, --record\t<filename>",
    "\t\tRecord ASI input to a file",
    " -l, --length\t<nr of MB>",
    "\t\tRecord file length. 0 (or option not used) is infinite",
    " --time\t<nr of secs>",
    "\t\tRecord file time. 0 (or option not used) is infinite",
    "\t\tIf both file length option and file time option are specified,",
    "\t\tthe first one that expires stops the recording.",
    " --device\t<DevNr> (ex. --device 0)",
    "\t\tSpecify the index number of the device.",
    " -v",
    "\t\tVerbose level 0~4, 0: Silent, 4: Screaming.",
    "",
    "Example:",
    " %s --record teststream.ts --length 50",
};

// Commas, not source lines, separate the printed lines: neighbouring literals without a comma are
// joined by the compiler. The DVB-T example is three literals but one printed line. A comma lost
// between two entries would silently merge two help lines, and one added inside an example would
// break the command in two.
constexpr const char* kModulationPage[] = {
    "Modulation",
    " -p, --play\t<filename>",
    "\t\tPlay a file to the Modulator",
    " -f, --frequency\t<Freq>",
    "\t\tRF Frequency in MHz (ex. 107.45)",
    " -s, --symbolrate\t<MSym/sec>",
    "\t\tNr of Symbols/sec (ex. 5457800)",
    " --RFLevel\t<Level in dB>",
    "\t\tRF level: DVBC, DVBT: -35.0 ~ 2.0; DVBS2: -45.0 ~ -10; in 0.5dB steps (ex. -9.5)",
    " --IF",
    "\t\tEnable IF output and disable RF output",
    " --ANNEXB",
    "\t\tEnable DVBC modulator AnnexB mode",
    " -b, --bandwidth\t<BW>",
    "\t\tBandwidth in Megahertz:",
    "\t\t8_MHz, 7_MHz, 6_MHz, 5_MHz",
    " -m, --modulation\t<mod type>",
    "\t\tModulation type:",
    "\t\tQPSK, QAM_16, QAM_32, QAM_64, QAM_128, QAM_256, 8PSK, 16APSK, 32APSK",
    " -t, --tmode\t<mode>",
    "\t\tTransmission mode: 2K, 4K, 8K",
    " --fec\t\t<fec rate>\tForward error correction:",
    "\t\tFEC_1_2, FEC_2_3, FEC_3_4, FEC_4_5, FEC_5_6, FEC_7_8",
    "\t\tFEC_8_9, FEC_1_4, FEC_1_3, FEC_2_5, FEC_3_5, FEC_9_10",
    " --guard\t<1/interval>",
    "\t\t1/n Interval: 4, 8, 16, 32",
    " --fltrolloff\t<rolloff>",
    "\t\trolloff: 12, 13, 15, 18, 20, 25, 35",
    " --inversion\t<ON/OFF>",
    "\t\tUse spectral inversion: ON, OFF",
    " --interleaver\t<interleaving>",
    "\t\tInterleaver setting:",
    "\t\tI128_J1, I64_J2, I32_J4, I16_J8, I8_J16, I12_J17",
    " --DVBH",
    "\t\tEnable DVB-H mode",
    " --DvbSMode\t<DvbSMode>",
    "\t\tSelect DVB-S mode: DVB_S, DVB_DSNG, DVB_S2",
    " --CellId\t<cell ID>",
    "\t\tDVB-H Cell ID (ex. 16462)",
    " --device\t<DevNr> (ex. --device 0)",
    "\t\tSpecify the index number of the device.",
    " -v",
    "\t\tVerbose level 0~4, 0: Silent, 4: Screaming.",
    "",
    "Example DVB-T:",
    " %s --play teststream.ts --frequency 500.0 --RFLevel -20 --modulation QAM_64 --bandwidth 8_MHz  --guard "
    "32 "
    "--tmode 8K --fec FEC_7_8 --inversion OFF",
    "Example DVB-H:",
    " %s --play teststream.ts  --DVBH --frequency 500.0 --RFLevel -20 --modulation QAM_64 --bandwidth 8_MHz  "
    "--guard 32 --tmode 4K --fec FEC_7_8 --inversion OFF",
    "Example DVB-ATSC:",
    " %s --play teststream.ts --frequency 500.0 --RFLevel -20 --inversion OFF",
    "Example DVB-C annexA:",
    " %s --play teststream.ts --frequency 500 --RFLevel -20 --modulation QAM_64 --symbolrate 6900000 "
    "--inversion "
    "OFF",
    "Example DVB-C annexB:",
    " %s --play teststream.ts --ANNEXB --frequency 500 --RFLevel -20 --modulation QAM_64 --interleaver "
    "I128_J1 "
    "--inversion OFF",
    "Example DVB-S:",
    " %s --play teststream.ts --DvbSMode DVB_S --frequency 1000 --RFLevel -20 --modulation QPSK --fec "
    "FEC_1_2 "
    "--fltrolloff 35 --symbolrate 22500000 --inversion OFF",
    "Example DVB-DSNG:",
    " %s --play teststream.ts --DvbSMode DVB_DSNG --frequency 1000 --RFLevel -20 --modulation QPSK --fec "
    "FEC_1_2 "
    "--fltrolloff 35 --symbolrate 22500000 --inversion OFF",
    "Example DVB-S2:",
    " %s --play teststream.ts --DvbSMode DVB_S2 --frequency 1000 --RFLevel -20 --modulation QPSK --fec "
    "FEC_1_2 "
    "--fltrolloff 35 --symbolrate 22500000 --inversion OFF",
};

// Long examples are joined from several literals here as well. The page is reached through its
// place in kPages, where it is the fourth entry and so answers to key '4'.
constexpr const char* kReceivingPage[] = {
    "Receiving",
    " -r, --record\t<filename>",
    "\t\tRecord receiver input to a file",
    " -l, --length\t<nr of MB>",
    "\t\tRecord file length. 0 (or option not used) is infinite",
    " --time\t<nr of secs>",
    "\t\tRecord file time. 0 (or option not used) is infinite",
    "\t\tIf both file length option and file time option are specified,",
    "\t\tthe first one that expires stops the recording.",
    " --frequency\t<Freq>",
    "\t\tRF Frequency in MHz (ex. 107.45)",
    " --symbolrate\t<MSym/sec>",
    "\t\tNr of Symbols/sec (ex. 5457800)",
    " --bandwidth\t<BW>",
    "\t\tBandwidth in Megahertz:",
    "\t\t8_MHz, 7_MHz, 6_MHz, 5_MHz",
    " --inversion\t<ON/OFF>",
    "\t\tUse spectral inversion: ON, OFF",
    " --modulation\t<mod type>",
    "\t\tModulation type:",
    "\t\tQPSK, QAM_16, QAM_32, QAM_64, QAM_128, QAM_256",
    " --LNBTone",
    "\t\tLNB Enable 22kHz Tone",
    " --LNBVolt",
    "\t\tSet LNB voltage: LNB_VOLT_OFF, LNB_VOLT_13, LNB_VOLT_18",
    " --LNBHighVolt",
    "\t\tLNB Enable +1V for lang cable compensation",
    " --device\t<DevNr> (ex. --device 0)",
    "\t\tSpecify the index number of the device.",
    " --PLPID\t<PlpID> (ex. --PLPID 0)",
    "\t\tSpecify PLP ID number. (DVB T2 mode only)",
    " -v",
    "\t\tVerbose level 0~4, 0: Silent, 4: Screaming.",
    "",
    "Example DVB-T:",
    " \t%s --record teststream.ts --length 50 --frequency 522.0 --bandwidth 8_MHz",
    "Example DVB-C annexA:",
    " \t%s --record teststream.ts --length 50 --frequency 658.0 --symbolrate 6900000",
    "Example DVB-C annexB:",
    " \t%s --record teststream.ts --length 50 --frequency 658.0 --modulation QAM_64",
    "Example DVB-S/S2:",
    " \t%s --record teststream.ts --length 50 --frequency 1500.0 --symbolrate 22500000 --LNBTone "
    "--LNBHighVolt "
    "--LNBVolt LNB_VOLT_18",
    "Example DVB-T2:",
    " \t%s --record teststream.ts --length 50 --frequency 522.0 --bandwidth 8_MHz --PLPID 0",
};

// The last line carries its own newline besides the one PutLine adds, which leaves an empty line
// before the board list that follows.
constexpr const char* kDescription[] = {
    "%s is a program for performing basic operations on the Quorlex",
    "ASI input/output, DVB Receivers and Modulator devices.",
    "Features: Play from a transport stream file",
    "          Record to a file.\n",
};

// The digits here are plain text. Which page a key opens is decided by the order of kPages, so a
// page added or moved there needs the same change here. The 9 has no page behind it and leaves the
// help because it lies outside the range.
constexpr const char* kMenu[] = {
    "Help on command line options:", "\t1: Play", "\t2: Record", "\t3: Modulator settings",
    "\t4: Receiver settings",        "\t9: exit",
};

// The carriage return puts the cursor back to the first column, so a prompt repeated without a
// newline in between overwrites the earlier one instead of standing beside it.
constexpr char kPrompt[] = "\r==> ";

// Writes line and a newline, with every "%s" replaced by name. The line is not used as a format, so a
// name or a line holding other '%' sequences is printed as it is.
void PutLine(const char* line, const char* name) {
    // The search goes on behind the mark just replaced and looks at the line alone, never at the
    // inserted name. A name that itself holds "%s" is therefore printed once and cannot keep the
    // loop running.
    for (const char* mark = strstr(line, "%s"); mark != nullptr; mark = strstr(line, "%s")) {
        // The piece before the mark has no terminator of its own, so it is written by length. For
        // " %s --record" the mark is at offset 1: one space is written, then the name, and line
        // moves on to " --record".
        fwrite(line, 1, static_cast<size_t>(mark - line), stdout);
        fputs(name, stdout);
        line = mark + 2;
    }
    // What is left is the text after the last mark, or the whole line when it had none. An empty
    // entry writes nothing here and becomes a blank line through the newline below.
    fputs(line, stdout);
    fputc('\n', stdout);
}

// The pages of the menu's keys 1 to 4.
constexpr std::array<std::span<const char* const>, 4> kPages{kPlayPage, kRecordPage, kModulationPage,
                                                             kReceivingPage};

// Taking a span lets tables of different lengths share one routine. The name is passed along for
// lines without a mark too, where it has no effect.
void PutLines(std::span<const char* const> lines, const char* name) {
    for (const char* line : lines)
        PutLine(line, name);
}

} // namespace

// Used by PrintHelp between the description and the menu. The one params record is handed to the
// steps of the walk and to the queries about a board, so number, name and state on a line belong
// to the same board.
void ListDevices() {
    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    fputs("Connected devices\n", stdout);
    _SBoardOpenParams params{};
    for (auto found = list.GetFirstBoard(&params); found; found = list.GetNextBoard(&params)) {
        // The name arrives as an array this function has to free, which the unique_ptr does at the
        // end of each pass. It may be null, and printf must not get a null for "%s", so empty text
        // is printed then.
        const std::unique_ptr<char[]> name(list.GetFriendlyName(&params));
        printf("%2d : %s \t(%s)\n", params.nIndex, name ? name.get() : "",
               list.IsBoardFree(&params) ? "Available" : "In use");
    }
    // Separates the board list from the menu; with no board listed it follows the heading
    // directly.
    fputs("\n", stdout);
}

// Blocks on standard input until a leaving key or the end of input. main calls it for the help
// mode and then exits with status 1, before any controller is made.
void PrintHelp() {
    // PutLine hands the name to fputs, which needs a real string, so a program name that was not
    // set becomes empty text.
    const char* name = GetProgramName() != nullptr ? GetProgramName() : "";
    PutLines(kDescription, name);
    ListDevices();
    PutLines(kMenu, name);
    for (;;) {
        fputs(kPrompt, stdout);
        // The prompt carries no newline; make it visible before waiting for the key.
        fflush(stdout);
        // Kept as int because fgetc reports the end of input as a negative value outside the
        // character range. That value is below '1', so the range test further down ends the loop
        // instead of prompting forever.
        const int key = fgetc(stdin);
        // A terminal usually delivers input by the line, so "2" and Enter arrive as two
        // characters. The '2' prints the record page and the newline comes in the next pass;
        // without this test it would count as another key and end the help at once.
        if (key == '\n' || key == '\r')
            continue;
        // '9', any other key, or the end of input ends the help.
        if (key < '1' || key >= '1' + static_cast<int>(kPages.size()))
            return;
        // The range test has left '1' to '4', which become indexes 0 to 3: '3' gives 2, the
        // modulation page. Typing "12" before Enter prints the first two pages one after the
        // other.
        PutLines(kPages[static_cast<size_t>(key - '1')], name);
    }
}
