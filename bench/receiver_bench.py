#!/usr/bin/env python3
"""`QXPlayRec --init` on each kind of receiver board that has a settings routine, with its default signal,
on a simulated farm. Run from the top of the repository after a build:

    python3 bench/receiver_bench.py [build folder] [scratch folder]

For each board it reports the median wall time of five runs, the wall time less the routine's
specified 1000 ms settle (Annex B sleeps 100 ms more), and the process's CPU time (user + system):
the program's and the simulated driver's own work, without any sleep. Hardware waits pass on the
simulated board's clock at once; the CXD2820 tune's lock polls (10 ms sleeps) are real, so wall less
1000 ms still holds those. The target is under 50 ms of our own time.
"""
import statistics

from benchsim import QXPLAYREC, RECEIVER_BOARDS, farm, run_timed

RUNS = 5
SETTLE = 1.0
TARGET_MS = 50.0


def run_once(env):
    return run_timed([QXPLAYREC, "--init"], env, "QXPlayRec --init")


def main():
    print(f"{'board':34} {'wall':>9} {'wall-1000ms':>12} {'cpu':>9}   target < {TARGET_MS:.0f} ms own time")
    for product, name in RECEIVER_BOARDS:
        env = farm("rx.", product)
        runs = [run_once(env) for _ in range(RUNS)]
        wall = statistics.median(r[0] for r in runs) * 1000
        cpu = statistics.median(r[1] for r in runs) * 1000
        verdict = "met" if cpu < TARGET_MS else "MISSED"
        print(f"{name:34} {wall:7.0f} ms {wall - SETTLE * 1000:9.0f} ms {cpu:6.1f} ms   {verdict}")


if __name__ == "__main__":
    main()
