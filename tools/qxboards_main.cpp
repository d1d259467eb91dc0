// qxboards: lists the boards with their serial numbers, finds a board by serial number and starts
// QXPlayRec on it. Machine output goes to standard output only; diagnostics to standard error.
//   qxboards [list] [--device N | --serial S[/k]] [--json]
//   qxboards find SERIAL[/k] [--json]
//   qxboards run SERIAL[/k] -- QXPlayRec ARGS...
//   qxboards udev-id NODE
#include "tools/qxboards.h"
#include "tools/qxboards_udev.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: qxboards [list] [--device N | --serial S[/k]] [--json]\n"
    "       qxboards find (SERIAL[/k] | --serial S[/k] | --device N) [--json]\n"
    "       qxboards run (SERIAL[/k] | --serial S[/k] | --device N) -- QXPlayRec ARGS...\n"
    "       qxboards udev-id NODE\n"
    "       qxboards help | --version\n";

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
    "  udev-id the udev properties of a device node, for the udev rule: QX_SERIAL, QX_SUBDEVICES and\n"
    "          QX_SERIAL_LINKS (qx/by-serial/SERIAL-k for each sub-device); nothing when the EEPROM\n"
    "          cannot be read.\n"
    "  help    this text;  --version  the version and the JSON schema version.\n"
    "\n"
    "  --json  one JSON object per line, with \"v\" (schema version) and \"t\" (UTC time).\n"
    "\n"
    "Exit status: 0 done, 1 usage, 2 no such board, 3 in use, 4 two boards carry the serial number.\n"
    "The board number is QXPlayRec's --device: prefer run to --device \"$(qxboards find S)\", where a\n"
    "failed look-up leaves an empty text and QXPlayRec reads it as board 0.\n";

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
    if (rest != nullptr)
        *rest = std::string::npos;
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
        if (serialOperand && !arg.empty() && arg[0] != '-') {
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

int List(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    std::string why;
    if (!ReadOptions(args, false, selection, json, nullptr, why))
        return Usage(why);
    std::vector<SQxbBoard> boards = QxbListBoards();
    if (selection.given) {
        std::vector<SQxbBoard> chosen;
        for (const SQxbBoard& b : boards) {
            if (b.demo)
                continue;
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
            std::fputs(QxbJsonLine(QxbBoardJson(b)).c_str(), stdout);
    } else {
        std::fputs(QxbBoardTable(boards).c_str(), stdout);
    }
    return kQxbDone;
}

int Find(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    std::string why;
    if (!ReadOptions(args, true, selection, json, nullptr, why))
        return Usage(why);
    if (!selection.given)
        return Usage("find needs a serial number or --device");
    const std::vector<SQxbBoard> boards = QxbListBoards();
    int device = -1;
    std::vector<std::string> reasons;
    const int status = QxbResolve(boards, selection, device, reasons);
    if (status != kQxbDone) {
        Explain(reasons);
        return status;
    }
    if (json) {
        for (const SQxbBoard& b : boards) {
            if (!b.demo && b.device == device)
                std::fputs(QxbJsonLine(QxbBoardJson(b)).c_str(), stdout);
        }
    } else {
        std::printf("%d\n", device);
    }
    return kQxbDone;
}

int Run(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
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
    const std::vector<std::string> programArgs(args.begin() + static_cast<std::ptrdiff_t>(rest) + 1,
                                               args.end());
    std::string which;
    if (QxbNamesDevice(programArgs, which))
        return Usage("the program's arguments choose a board already (\"" + which +
                     "\"): run places --device itself");
    int device = -1;
    std::vector<std::string> reasons;
    const int status = QxbResolve(QxbListBoards(), selection, device, reasons);
    if (status != kQxbDone) {
        Explain(reasons);
        std::fprintf(stderr, "qxboards: %s not started\n", args[rest].c_str());
        return status;
    }
    // --device first: the program stops reading options at its first operand, which must not drop it.
    const std::string number = std::to_string(device);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(args[rest].c_str()));
    argv.push_back(const_cast<char*>("--device"));
    argv.push_back(const_cast<char*>(number.c_str()));
    for (const std::string& a : programArgs)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "qxboards: cannot start %s: %s\n", argv[0], std::strerror(errno));
    return kQxbNoBoard;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty())
        return List(all);
    const std::string& verb = all[0];
    const std::vector<std::string> args(all.begin() + 1, all.end());
    if (verb == "list")
        return List(args);
    if (verb == "find")
        return Find(args);
    if (verb == "run")
        return Run(args);
    if (verb == "udev-id")
        return QxbUdevId(args);
    if (verb == "help" || verb == "--help" || verb == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return kQxbDone;
    }
    if (verb == "--version" || verb == "version") {
        std::printf("qxboards %s (JSON schema %d)\n", kQxbVersion, kQxbSchema);
        return kQxbDone;
    }
    // Options of the default verb.
    if (verb.compare(0, 2, "--") == 0)
        return List(all);
    return Usage("unknown verb \"" + verb + "\"");
}
