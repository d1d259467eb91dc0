// Times the rate detection on a file, for its worst case: a stream without PCR, read to its end.
//   tsrate_worst_case FILE [RUNS]
// Prints each run's time and throughput, then the best. Warm the page cache first (cat FILE > /dev/null)
// and time cat the same way to compare.
#include "app/tsrate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: tsrate_worst_case FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc == 3 ? atoi(argv[2]) : 5;
    double best = 0;
    for (int run = 0; run < runs; run++) {
        FILE* file = fopen(argv[1], "rb");
        if (file == nullptr) {
            perror(argv[1]);
            return 1;
        }
        g_PID = -1;
        const auto start = std::chrono::steady_clock::now();
        const double rate = tsrate(file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long bytes = static_cast<long long>(ftello(file));
        fclose(file);
        printf("run %d: %.3f s, %lld bytes, %.0f MB/s, rate %.1f bit/s\n", run + 1, seconds, bytes,
               static_cast<double>(bytes) / seconds / 1e6, rate);
        if (run == 0 || seconds < best)
            best = seconds;
    }
    printf("best: %.3f s\n", best);
    return 0;
}
