#!/usr/bin/env python3
"""`qxboards status` on each kind of receiver board that has a settings routine, with its default
signal, on a simulated farm. Run from the top of the repository after a build:

    python3 bench/qxboards_status_bench.py [build folder] [scratch folder]

For each board it reports the median of five runs of `qxboards status --json` and of `QXPlayRec --init`
on the same board: wall times, and status's cost beyond the settings routine it shares with the
program (the wall-time difference), besides its own CPU time (user + system). The routine's specified
waits (the 1000 ms settle, the CXD2820 lock polls) are in both runs, so the difference is what status
adds: listing the boards, opening, the second status read and the JSON line. The target is under 50 ms.
"""
import statistics

from benchsim import QXBOARDS, QXPLAYREC, RECEIVER_BOARDS, farm, run_timed

RUNS = 5
TARGET_MS = 50.0


def median(command, env):
    runs = [run_timed(command, env) for _ in range(RUNS)]
    return statistics.median(r[0] for r in runs) * 1000, statistics.median(r[1] for r in runs) * 1000


def main():
    print(f"{'board':34} {'init':>8} {'status':>8} {'added':>8} {'cpu':>8}   target < {TARGET_MS:.0f} ms added")
    for product, name in RECEIVER_BOARDS:
        env = farm("st.", product)
        init, _ = median([QXPLAYREC, "--init"], env)
        status, cpu = median([QXBOARDS, "status", "--device", "0", "--json"], env)
        added = status - init
        verdict = "met" if added < TARGET_MS else "MISSED"
        print(f"{name:34} {init:5.0f} ms {status:5.0f} ms {added:5.0f} ms {cpu:5.1f} ms   {verdict}")


if __name__ == "__main__":
    main()
