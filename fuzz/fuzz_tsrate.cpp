// Fuzz target of the rate detection: the input is a transport-stream file, read from memory. Whatever
// the bytes, the measured rate is finite and not negative, a rate fixes the PID it was measured on, and
// the stream is left inside the file.
#include "app/tsrate.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

bool ValidRate(double rate) {
    return std::isfinite(rate) && rate >= 0.0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // "TS packet header missing" goes to standard output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen refuses an empty buffer; an empty file is /dev/null.
    std::vector<uint8_t> bytes(data, data + size);
    FILE* file = size > 0 ? fmemopen(bytes.data(), size, "rb") : fopen("/dev/null", "rb");
    if (file == nullptr)
        return 0;

    g_PID = -1;
    const double rate = tsrate(file);
    if (!ValidRate(rate))
        __builtin_trap();
    // A rate comes from the PCRs of one PID, which is then fixed.
    if (rate > 0 && (g_PID < 0 || g_PID > 0x1FFF))
        __builtin_trap();
    const off_t at = ftello(file);
    if (at < 0 || static_cast<uint64_t>(at) > size)
        __builtin_trap();
    fclose(file);
    g_PID = -1;
    return 0;
}
