// Fuzz target of the command line: the input is an argument vector (arguments separated by NUL bytes,
// program name first) handed to ProcessCommandline with every record at its default.
//
// Error ends the process through _exit. This target is linked with --wrap=_exit, so that call lands in
// __wrap__exit below, which jumps back here while a parse runs: a bad value ends the input, not the
// fuzzer. Any other _exit goes through unchanged.
#include "app/QXDemoOptions.h"
#include "app/getopt.h"
#include "app/msg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxArguments = 8; // after the program name

jmp_buf* s_pErrorExit = nullptr; // armed while ProcessCommandline runs
int s_nErrorStatus = 0;

// Everything a parse leaves behind.
struct SParsed {
    int mode = 0; // -1: ended in Error
    _SPlayOpt play;
    _SRecOpt rec;
    _SModDVBCOpt modC;
    _SModDVBTOpt modT;
    _SModDVBS2Opt modS2;
    _SModDVBATSCOpt modAtsc;
    _STunDVBCAnnexAOpt tunA;
    _STunDVBCAnnexBOpt tunB;
    _STunDVBTOpt tunT;
    _STunDVBT2Opt tunT2;
    _STunDVBSS2Opt tunS2;
    int verbose = 0;
    std::string file;
    int next = 0; // optind
    bool operator==(const SParsed&) const = default;
};

SParsed Current(int mode) {
    return {mode,
            POptions,
            ROptions,
            ModDVBCOptions,
            ModDVBTOptions,
            ModDVBS2Options,
            ModDVBATSCOptions,
            TunDVBCAnnexAOptions,
            TunDVBCAnnexBOptions,
            TunDVBTOptions,
            TunDVBT2Options,
            TunDVBSS2Options,
            GetVerboseLevel(),
            s_pFilename != nullptr ? s_pFilename : "",
            optind};
}

// The run mode, or -1 when the parse ended in Error.
int Parse(int argc, char** argv) {
    jmp_buf errorExit;
    if (setjmp(errorExit) != 0) {
        s_pErrorExit = nullptr;
        return -1;
    }
    s_pErrorExit = &errorExit;
    const int mode = ProcessCommandline(argc, argv);
    s_pErrorExit = nullptr;
    return mode;
}

} // namespace

extern "C" [[noreturn]] void __real__exit(int status);

extern "C" [[noreturn]] void __wrap__exit(int status) {
    if (s_pErrorExit != nullptr) {
        s_nErrorStatus = status;
        longjmp(*s_pErrorExit, 1);
    }
    __real__exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Messages and Error's text go to standard output; the fuzzer reports on standard error.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    SetProgramName("QXPlayRec");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"QXPlayRec"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() <= kMaxArguments; i++) {
        if (data[i] == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() && arguments.size() <= kMaxArguments)
        arguments.push_back(current);

    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    // A second parse of a copy of the same arguments after a reset gives the same result: nothing of
    // the first scan carries over.
    std::vector<std::string> copy = arguments;
    std::vector<char*> argvCopy;
    for (std::string& a : copy)
        argvCopy.push_back(a.data());
    argvCopy.push_back(nullptr);
    ResetCommandline();
    s_nErrorStatus = 0;
    const SParsed first = Current(Parse(argc, argvCopy.data()));
    const int firstStatus = s_nErrorStatus;

    ResetCommandline();
    s_nErrorStatus = 0;
    const int mode = Parse(argc, argv.data());
    fflush(stdout);
    if (!(Current(mode) == first) || s_nErrorStatus != firstStatus)
        __builtin_trap();

    if (mode == -1) {
        // Error ends the program with status 1.
        if (s_nErrorStatus != 1)
            __builtin_trap();
        return 0;
    }
    if (mode != RUN_HELP && mode != RUN_PLAY && mode != RUN_RECORD && mode != RUN_INIT)
        __builtin_trap();
    // Play and record name a file that is one of the arguments (or lies inside one).
    if (mode == RUN_PLAY || mode == RUN_RECORD) {
        const auto file = reinterpret_cast<uintptr_t>(s_pFilename);
        bool inside = false;
        for (size_t i = 1; i < arguments.size() && s_pFilename != nullptr; i++) {
            const auto begin = reinterpret_cast<uintptr_t>(arguments[i].data());
            inside = inside || (file >= begin && file <= begin + arguments[i].size());
        }
        if (!inside)
            __builtin_trap();
    }
    if (GetVerboseLevel() < 0 || GetVerboseLevel() > 4)
        __builtin_trap();
    if (optind < 0 || optind > argc)
        __builtin_trap();
    return 0;
}
