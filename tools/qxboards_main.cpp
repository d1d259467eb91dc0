// qxboards: lists the boards with their serial numbers, finds a board by serial number and starts
// QXPlayRec on it. Machine output goes to standard output only; diagnostics to standard error.
//   qxboards [list] [--device N | --serial S[/k]] [--json]
//   qxboards find SERIAL[/k] [--json]
//   qxboards run SERIAL[/k] -- QXPlayRec ARGS...
//   qxboards status (--device N | --serial S[/k]) [receiver options] [--timeout S] [--json]
//   qxboards watch (--device N | --serial S[/k]) [receiver options] [--interval S] [--count N]
//                  [--timeout S] [--json] [--prom FILE]
//   qxboards constellation (--device N | --serial S[/k]) [receiver options] [--points N] [--svg FILE]
//   qxboards udev-id NODE
#include "common/QxDriverApi.h"
#include "common/QxVersion.h"
#include "tools/qxboards.h"
#include "tools/qxboards_constellation.h"
#include "tools/qxboards_status.h"
#include "tools/qxboards_udev.h"

#include "app/msg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Goes to standard error after a usage mistake and to standard output for help, so it holds the
// call forms alone.
constexpr char kUsage[] =
    "usage: qxboards [list] [--device N | --serial S[/k]] [--json]\n"
    "       qxboards find (SERIAL[/k] | --serial S[/k] | --device N) [--json]\n"
    "       qxboards run (SERIAL[/k] | --serial S[/k] | --device N) -- QXPlayRec ARGS...\n"
    "       qxboards status (--device N | --serial S[/k]) [receiver options] [--timeout S] [--json]\n"
    "       qxboards watch (--device N | --serial S[/k]) [receiver options] [--interval S] [--count N]\n"
    "                      [--timeout S] [--json] [--prom FILE]\n"
    "       qxboards constellation (--device N | --serial S[/k]) [receiver options] [--points N]\n"
    "                [--svg FILE] [--timeout S] [--json]\n"
    "       qxboards udev-id NODE\n"
    "       qxboards help | --version\n";

// Printed by the help verb right after kUsage; the leading blank line separates the two. Defaults
// quoted here are plain text and must be kept in step with SSampleOptions by hand.
constexpr char kHelp[] =
    "\n"
    "The boards as QXPlayRec numbers them, found by the serial number in their EEPROM.\n"
    "\n"
    "  list    one row per sub-device: board number, serial number (- when the EEPROM cannot be\n"
    "          read), sub-device k/n, name, kind, location (PCI slot or USB hub and port), device\n"
    "          node and state (free, in use by PID n, in use); the demo board's row when a run\n"
    "          without --device would fall back to it. The default verb.\n"
    "  find    prints the number of the board with that serial number alone: sub-device k, or the\n"
    "          first free sub-device without /k.\n"
    "  run     finds the board as find does, then starts the program with --device N placed first and\n"
    "          the arguments as given (no shell); starts nothing when the board is not found. ARGS may\n"
    "          not choose a board themselves (-d, --device or an abbreviation of it).\n"
    "  status  opens the board as QXPlayRec --init does, sets it up with QXPlayRec's receiver (or\n"
    "          modulator) options and settings routine, its console lines silenced, and prints one\n"
    "          sample in SI units: lock, sync, carrier, level (dBm), SNR and MER (dB), BER before and\n"
    "          after FEC as ratios, uncorrected blocks, the detected parameters and the frequency; for\n"
    "          a modulator the settings applied and its status flags. n/a (null in JSON) where the\n"
    "          board does not report a figure. --timeout S samples again until the receiver locks,\n"
    "          at most S seconds from the start.\n"
    "  watch   a sample every --interval seconds (1) until --count samples, or Ctrl-C, then a soak\n"
    "          summary: min/mean/max of level, SNR and MER, lock losses, unlocked seconds, worst BER\n"
    "          and the margin above the quasi-error-free C/N of the received modulation and code\n"
    "          rate. On a terminal the line refreshes in place. --timeout S: exit 3 when the receiver\n"
    "          has not locked within S seconds. --prom FILE rewrites a Prometheus text file each\n"
    "          sample (for a textfile collector).\n"
    "  constellation\n"
    "          opens and tunes a receiver as QXPlayRec --init does (its receiver options), collects N\n"
    "          constellation points (--points, default 1000, within --timeout S, default 10) and\n"
    "          prints a 64 x 32 density plot with the MER and EVM over them, or writes them to an SVG\n"
    "          file (--svg FILE; its title's time is SOURCE_DATE_EPOCH when set). 8PSK and APSK are\n"
    "          drawn without MER. Status 3 when the receiver does not lock, 4 when it delivers no\n"
    "          points.\n"
    "  udev-id the udev properties of a device node, for the udev rule: QX_SERIAL, QX_SUBDEVICES and\n"
    "          QX_SERIAL_LINKS (qx/by-serial/SERIAL-k for each sub-device); nothing when the EEPROM\n"
    "          cannot be read.\n"
    "  help    this text;  --version  the version and the JSON schema version.\n"
    "\n"
    "  --json  one JSON object per line, with \"v\" (schema version) and \"t\" (UTC time).\n"
    "\n"
    "Exit status: 0 done, 1 usage, 2 no such board or the wrong kind, 3 in use or no lock in time,\n"
    "4 two boards carry the serial number, the kind is not supported or it gives no constellation\n"
    "points.\n"
    "The board number is QXPlayRec's --device: prefer run to --device \"$(qxboards find S)\", where a\n"
    "failed look-up leaves an empty text and QXPlayRec reads it as board 0.\n";

// Returns the usage status so that a caller can refuse and leave in one statement. Standard output
// stays untouched for scripts that read it.
int Usage(const std::string& why) {
    std::fprintf(stderr, "qxboards: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return kQxbUsage;
}

void Explain(const std::vector<std::string>& why) {
    for (const std::string& line : why)
        std::fprintf(stderr, "qxboards: %s\n", line.c_str());
}

// The options of a verb: a selection (or, where serialOperand, a SERIAL[/k] operand) and --json. With
// rest, an argument "--" ends them and rest is the index after it (npos when there is none).
bool ReadOptions(const std::vector<std::string>& args, bool serialOperand, SQxbSelection& selection,
                 bool& json, size_t* rest, std::string& why) {
    // Stored before the loop so that the caller can tell a missing "--" from one in last place,
    // where rest becomes args.size().
    if (rest != nullptr)
        *rest = std::string::npos;
    // No step in the loop header: the branches move i by what they used. After a positive result
    // QxbTakeSelection is relied on to have advanced i itself, or the loop would not end.
    for (size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (arg == "--" && rest != nullptr) {
            *rest = i + 1;
            return true;
        }
        if (arg == "--json") {
            json = true;
            i++;
            continue;
        }
        const int took = QxbTakeSelection(args, i, selection, why);
        if (took < 0)
            return false;
        if (took > 0)
            continue;
        // An empty argument is not an operand and falls through to the error below. A script whose
        // serial number variable is empty therefore gets a message instead of some board.
        if (serialOperand && !arg.empty() && arg[0] != '-') {
            // Catches a second operand as well as one after --device or --serial, as in find 12
            // 13.
            if (selection.given) {
                why = "give one --device or --serial";
                return false;
            }
            if (!QxbParseSerial(arg, selection, why))
                return false;
            i++;
            continue;
        }
        why = "unknown argument \"" + arg + "\"";
        return false;
    }
    return true;
}

// Resolves the selection in the live list boards: kQxbDone with its board number in device, or the
// exit status, its reasons printed.
int Resolve(const std::vector<SQxbBoard>& boards, const SQxbSelection& selection, int& device) {
    std::vector<std::string> reasons;
    const int status = QxbResolve(boards, selection, device, reasons);
    if (status != kQxbDone)
        Explain(reasons);
    return status;
}

// ReadOptions for a verb that takes no "--": kQxbDone, or the usage status after saying why.
int ReadVerbOptions(const std::vector<std::string>& args, bool serialOperand, SQxbSelection& selection,
                    bool& json) {
    std::string why;
    return ReadOptions(args, serialOperand, selection, json, nullptr, why) ? kQxbDone : Usage(why);
}

void PrintBoardJson(const SQxbBoard& board) {
    std::fputs(QxbJsonLine(QxbBoardJson(board)).c_str(), stdout);
}

// Filters the live list instead of resolving it: a serial number that fits several rows prints
// them all without complaint, where Find must settle on one board. Without a selection an empty
// list is still a success.
int List(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    if (const int status = ReadVerbOptions(args, false, selection, json); status != kQxbDone)
        return status;
    std::vector<SQxbBoard> boards = QxbListBoards();
    if (selection.given) {
        std::vector<SQxbBoard> chosen;
        for (const SQxbBoard& b : boards) {
            // The demo row is shown only when nothing is selected; it cannot be chosen by number.
            if (b.demo)
                continue;
            // A device of 0 or more means selection by number, otherwise the serial number
            // decides. Sub-device 0 stands for no /k: serial 1234 keeps the rows 1234/1 and
            // 1234/2, while 1234/2 keeps only the second.
            if (selection.device >= 0
                    ? b.device == selection.device
                    : b.serial == selection.serial && (selection.sub == 0 || b.sub == selection.sub))
                chosen.push_back(b);
        }
        if (chosen.empty()) {
            std::fprintf(stderr, "qxboards: no board matches %s\n", QxbSelectionText(selection).c_str());
            return kQxbNoBoard;
        }
        boards = chosen;
    }
    if (json) {
        for (const SQxbBoard& b : boards)
            PrintBoardJson(b);
    } else {
        std::fputs(QxbBoardTable(boards).c_str(), stdout);
    }
    return kQxbDone;
}

// Settles on one board or explains why it cannot. The list is read once, so the number found and
// the JSON row printed for it come from the same snapshot.
int Find(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    if (const int status = ReadVerbOptions(args, true, selection, json); status != kQxbDone)
        return status;
    if (!selection.given)
        return Usage("find needs a serial number or --device");
    const std::vector<SQxbBoard> boards = QxbListBoards();
    int device = -1;
    if (const int status = Resolve(boards, selection, device); status != kQxbDone)
        return status;
    // Plain output is the bare number and a newline, which a shell's command substitution can use
    // directly. The demo row is left out even if it has the same number.
    if (json) {
        for (const SQxbBoard& b : boards) {
            if (!b.demo && b.device == device)
                PrintBoardJson(b);
        }
    } else {
        std::printf("%d\n", device);
    }
    return kQxbDone;
}

// Arguments up to "--" belong to qxboards, the next one is the program and the rest are its own.
// The checks come before the process is replaced, so on success this function does not return.
int Run(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    // Looked for before the options are read to give the right message: run 12 QXPlayRec would
    // otherwise fail at QXPlayRec as a second operand and ask for one --device or --serial.
    if (std::find(args.begin(), args.end(), "--") == args.end())
        return Usage("run needs \"--\" and the program to start: run SERIAL -- QXPlayRec ARGS...");
    size_t rest = 0;
    std::string why;
    if (!ReadOptions(args, true, selection, json, &rest, why))
        return Usage(why);
    if (rest == std::string::npos)
        return Usage("run needs \"--\" and the program to start: run SERIAL -- QXPlayRec ARGS...");
    if (!selection.given)
        return Usage("run needs a serial number or --device");
    if (json)
        return Usage("run takes no --json: the program's output is its own");
    if (rest >= args.size())
        return Usage("run needs the program to start after \"--\"");
    // For run 12 -- QXPlayRec -x f, rest is 2: args[2] is the program and the copy starts at index
    // 3, giving -x and f. The test above keeps args[rest] valid and the range within bounds.
    const std::vector<std::string> programArgs(args.begin() + static_cast<std::ptrdiff_t>(rest) + 1,
                                               args.end());
    std::string which;
    if (QxbNamesDevice(programArgs, which))
        return Usage("the program's arguments choose a board already (\"" + which +
                     "\"): run places --device itself");
    int device = -1;
    if (const int status = Resolve(QxbListBoards(), selection, device); status != kQxbDone) {
        std::fprintf(stderr, "qxboards: %s not started\n", args[rest].c_str());
        return status;
    }
    // --device first: the program stops reading options at its first operand, which must not drop it.
    const std::string number = std::to_string(device);
    // The pointers refer to strings in args, number and programArgs, which must stay alive and
    // unchanged until execvp. The casts only satisfy its signature; it does not write to the
    // strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(args[rest].c_str()));
    argv.push_back(const_cast<char*>("--device"));
    argv.push_back(const_cast<char*>(number.c_str()));
    for (const std::string& a : programArgs)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Replacing the process discards unflushed stdio buffers.
    std::fflush(stdout);
    // Looks the name up in PATH unless it contains a slash. The program keeps this process ID and
    // its exit status becomes the caller's result; the lines below run only when the start failed.
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "qxboards: cannot start %s: %s\n", argv[0], std::strerror(errno));
    return kQxbNoBoard;
}

// Set by SIGINT and SIGTERM: watch finishes its line, closes the board and ends.
std::atomic<bool> s_stop{false};

// Only stores to the atomic flag, because little else is allowed in a signal handler; SleepUntil
// and the loop in Watch poll it.
void OnStop(int) {
    s_stop.store(true);
}

// A number of seconds (or a count) for an option: a positive decimal number.
bool ReadSeconds(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The end test refuses "5s", the comparison with 0 refuses 0, negatives and NaN, and the upper
    // bound refuses infinity. Below 1e7 a value also fits a long and, as nanoseconds (1e16), a
    // 64-bit clock duration.
    return !text.empty() && end != nullptr && *end == '\0' && errno == 0 && value > 0 && value < 1e7;
}

// Filled by ReadSampleOptions; what is not given keeps its default. ReadSeconds refuses 0, so a 0
// in timeout or count can only mean that the option was absent.
struct SSampleOptions {
    SQxbSelection selection;
    bool json = false;
    double timeout = 0; // seconds; 0: no retries (status) or none (watch)
    double interval = 1;
    long count = 0; // 0: until stopped
    std::string prom;
};

// The options of status and watch: the selection, the tool's own options, and QXPlayRec's options for the
// rest. kQxbDone, or kQxbUsage with why.
int ReadSampleOptions(const std::vector<std::string>& args, bool watch, SSampleOptions& o, std::string& why) {
    // Words that are not for qxboards, kept in their order for QXPlayRec's own parser.
    std::vector<std::string> program;
    for (size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        const int took = QxbTakeSelection(args, i, o.selection, why);
        if (took < 0)
            return kQxbUsage;
        if (took > 0)
            continue;
        if (arg == "--json") {
            o.json = true;
            i++;
            continue;
        }
        // For status, --interval, --count and --prom are not its own: they go with the program's
        // words and that parser decides about them.
        const bool ours =
            arg == "--timeout" || (watch && (arg == "--interval" || arg == "--count" || arg == "--prom"));
        if (!ours) {
            program.push_back(arg);
            i++;
            continue;
        }
        if (i + 1 >= args.size()) {
            why = arg + " needs a value";
            return kQxbUsage;
        }
        const std::string& value = args[i + 1];
        double number = 0;
        // A path is free text, so it is taken before the number test. For --count the comparison
        // through long refuses fractions: 2.5 becomes 2 and differs, while 1e3 passes as 1000.
        // ReadSeconds runs first and keeps that conversion in range.
        if (arg == "--prom") {
            o.prom = value;
        } else if (!ReadSeconds(value, number) ||
                   (arg == "--count" && number != static_cast<double>(static_cast<long>(number)))) {
            why = arg + " takes a positive " + (arg == "--count" ? "whole number" : "number of seconds") +
                  ", not \"" + value + "\"";
            return kQxbUsage;
        } else if (arg == "--timeout") {
            o.timeout = number;
        } else if (arg == "--interval") {
            o.interval = number;
        } else {
            o.count = static_cast<long>(number);
        }
        i += 2;
    }
    if (!o.selection.given) {
        why = "name the board with --device N or --serial S[/k]";
        return kQxbUsage;
    }
    std::string which;
    // Other spellings of a device option, such as -d, would compete with the selection already
    // made.
    if (QxbNamesDevice(program, which)) {
        why = "\"" + which + "\": name the board with --device N or --serial S[/k] of qxboards";
        return kQxbUsage;
    }
    // Comes last because it resets and fills the program's global option records, which opening
    // and sampling the board read afterwards.
    return QxbTakeProgramOptions(program, why);
}

// Resolves the selection and opens the board in session; kQxbDone, or the exit status (explained).
int OpenSelected(const SQxbSelection& selection, CQxbSession& session) {
    const std::vector<SQxbBoard> boards = QxbListBoards();
    int device = -1;
    if (const int status = Resolve(boards, selection, device); status != kQxbDone)
        return status;
    // Searches the same list that Resolve worked on, so the number still means the same board, and
    // passes over the demo row.
    const auto board = std::find_if(boards.begin(), boards.end(),
                                    [&](const SQxbBoard& b) { return !b.demo && b.device == device; });
    std::string why;
    const int opened = session.Open(*board, why);
    if (opened != kQxbDone)
        Explain({why});
    return opened;
}

// The steady clock keeps time-outs right when the system time is changed.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sleeps until when, or until a stop was asked for; false then.
bool SleepUntil(std::chrono::steady_clock::time_point when) {
    // Naps of at most 20 ms bound how long a stop request waits. A time already past returns true
    // without sleeping, but a pending stop gives false even then.
    while (!s_stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= when)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(when - now, std::chrono::milliseconds(20)));
    }
    return false;
}

// Replaces the default action, which would end the process at once and skip closing the board. The
// zeroed flags leave out SA_RESTART, so a blocking system call may return early with EINTR.
void InstallStop() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A modulator has no signal to lock to, so a successful reading counts as locked and ends the wait
// in Status and Watch. An unknown receiver lock counts as unlocked.
bool Locked(const SQxbSample& sample) {
    return sample.receiver ? sample.lock.value_or(false) : sample.read;
}

// Reads the options of status or watch (watch: its own as well), then opens the selected board with
// the stop handler in place; start: when the options were read, the origin of the time-out.
int StartSampling(const std::vector<std::string>& args, bool watch, SSampleOptions& o, CQxbSession& session,
                  std::chrono::steady_clock::time_point& start) {
    std::string why;
    if (ReadSampleOptions(args, watch, o, why) != kQxbDone)
        return Usage(why);
    // Taken before the board is opened, so the time spent opening and tuning counts towards
    // --timeout.
    start = std::chrono::steady_clock::now();
    // In place before opening: Ctrl-C during the set-up then only sets the flag, and the normal
    // path closes the board.
    InstallStop();
    return OpenSelected(o.selection, session);
}

int Status(const std::vector<std::string>& args) {
    SSampleOptions o;
    CQxbSession session;
    std::chrono::steady_clock::time_point start;
    if (const int opened = StartSampling(args, false, o, session, start); opened != kQxbDone)
        return opened;
    SQxbSample sample;
    session.Sample(sample);
    // With the default time-out of 0 the second condition fails at once, so the first sample
    // stands. Ctrl-C makes SleepUntil return false, and the last sample is still printed.
    while (!Locked(sample) && SecondsSince(start) < o.timeout &&
           SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)))
        session.Sample(sample);
    session.Close();
    if (o.json)
        std::fputs(QxbJsonLine(QxbSampleJson(sample), sample.when).c_str(), stdout);
    else
        std::fputs(QxbSampleText(sample).c_str(), stdout);
    if (!sample.read) {
        std::fprintf(stderr, "qxboards: the board's status could not be read\n");
        return sample.receiver ? kQxbInUse : kQxbNoBoard;
    }
    if (!Locked(sample)) {
        std::fprintf(stderr, "qxboards: the receiver did not lock on %u Hz\n",
                     sample.frequencyHz.value_or(0));
        return kQxbInUse;
    }
    return kQxbDone;
}

// One sample per round, written out and added to the soak; the summary follows however the loop
// ends. The first lock switches the time-out off for good.
int Watch(const std::vector<std::string>& args) {
    SSampleOptions o;
    CQxbSession session;
    std::chrono::steady_clock::time_point start;
    if (const int opened = StartSampling(args, true, o, session, start); opened != kQxbDone)
        return opened;
    // On a terminal the line refreshes in place; piped, every sample is a line of its own, flushed.
    const bool terminal = !o.json && isatty(STDOUT_FILENO) != 0;
    CQxbSoak soak;
    // Latches at the first lock, so a later loss counts as a lock loss and not as a time-out.
    bool everLocked = false;
    bool promWarned = false;
    std::string why;
    int status = kQxbDone;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(o.interval));
    auto next = std::chrono::steady_clock::now();
    // Without --timeout this equals start; both places that use it first check that timeout is
    // above 0.
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(o.timeout));
    for (long n = 0; (o.count == 0 || n < o.count) && !s_stop.load(); n++) {
        // Until the first lock, the last sample before giving up is taken at the time-out itself.
        const bool waitingForLock = !everLocked && o.timeout > 0;
        // The first sample is taken at once. With --interval 10 --timeout 3 the second one is due
        // 3 s after start instead of after 10 s, so the verdict on the lock is not late.
        if (n > 0 && !SleepUntil(waitingForLock ? std::min(next, deadline) : next))
            break;
        SQxbSample sample;
        session.Sample(sample);
        // Stepping from the planned time instead of the present keeps the rhythm free of drift; a
        // sample that took too long is followed at once by the next.
        next += interval;
        soak.Add(sample, o.interval);
        everLocked = everLocked || Locked(sample);
        if (o.json) {
            std::fputs(QxbJsonLine(QxbSampleJson(sample), sample.when).c_str(), stdout);
        } else if (terminal) {
            // The carriage return goes back to the line's start, and the escape sequence erases
            // what a longer previous line left behind.
            std::printf("\r%s\033[K", QxbSampleLine(sample).c_str());
        } else {
            std::printf("%s\n", QxbSampleLine(sample).c_str());
        }
        std::fflush(stdout);
        if (!o.prom.empty() && !QxbWriteAtomically(o.prom, QxbPromText(sample), why) && !promWarned) {
            std::fprintf(stderr, "qxboards: %s\n", why.c_str());
            promWarned = true;
        }
        // Checked after the output, so the sample that decided is shown and included in the
        // summary.
        if (!everLocked && o.timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
            status = kQxbInUse;
            break;
        }
    }
    if (terminal)
        std::printf("\n");
    session.Close();
    if (o.json) {
        std::fputs(QxbJsonLine(soak.Json()).c_str(), stdout);
    } else {
        for (const std::string& line : soak.Lines())
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    // Ctrl-C or reaching --count leaves status at kQxbDone, even without a lock.
    if (status == kQxbInUse)
        std::fprintf(stderr, "qxboards: no lock within %g s\n", o.timeout);
    return status;
}

struct SVerb {
    std::string_view name;
    int (*run)(const std::vector<std::string>& args);
};

constexpr SVerb kVerbs[] = {
    {"list", List},         {"find", Find},   {"run", Run},
    {"status", Status},     {"watch", Watch}, {"constellation", QxbConstellation},
    {"udev-id", QxbUdevId},
};

} // namespace

int main(int argc, char** argv) {
    // Warnings of the program's own routines name this tool.
    SetProgramName("qxboards");
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty())
        return List(all);
    const std::string& verb = all[0];
    const std::vector<std::string> args(all.begin() + 1, all.end());
    for (const SVerb& v : kVerbs) {
        if (verb == v.name)
            return v.run(args);
    }
    if (verb == "help" || verb == "--help" || verb == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return kQxbDone;
    }
    if (verb == "--version" || verb == "version") {
        // One version for the project: QXPlayRec's own, which its fixed options cannot report.
        std::printf("qxboards %s (QXPlayRec %s, driver API %d, JSON schema %d)\n", QX_VERSION, QX_VERSION,
                    QX_DRIVER_API_VERSION, kQxbSchema);
        return kQxbDone;
    }
    // Options of the default verb.
    if (verb.compare(0, 2, "--") == 0)
        return List(all);
    return Usage("unknown verb \"" + verb + "\"");
}
