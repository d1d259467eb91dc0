#!/usr/bin/env python3
"""`qxboards constellation --points 1000` on each kind of receiver board that delivers constellation
points, with its default signal, on a simulated farm. Run from the top of the repository after a build:

    python3 bench/constellation_bench.py [build folder] [scratch folder]

For each board it reports the median wall time of three runs of 1000 points, the same less the settings
routine's specified 1000 ms settle, what the 999 points beyond a one-point run cost, and the process's
CPU time (user + system). The target is a 1000-point constellation under 2 s beyond the specified waits.
"""
import statistics

from benchsim import QXBOARDS, farm, run_timed

BOARDS = [("0x0211", "DVB-C on the TDA10021 (RxCable 1)"), ("0x0232", "DVB-C, extended bus (RxCable 4)"),
          ("0x0221", "DVB-T on the STV0360 (RxTerr 1)"), ("0x8232", "DVB-T, extended bus (RxTerr 4)"),
          ("0x0231", "DVB-T2 (RxTerr 5)"), ("0x0202", "DVB-S/S2 (RxSat 2)")]
RUNS = 3
SETTLE = 1.0
TARGET_S = 2.0


def run_once(env, points):
    return run_timed([QXBOARDS, "constellation", "--device", "0", "--points", str(points)], env,
                     "qxboards constellation")


def main():
    print(f"{'board':34} {'wall':>9} {'wall-1000ms':>12} {'999 points':>11} {'cpu':>9}   target < "
          f"{TARGET_S:.0f} s beyond the waits")
    for product, name in BOARDS:
        env = farm("iq.", product)
        full = [run_once(env, 1000) for _ in range(RUNS)]
        one = [run_once(env, 1) for _ in range(RUNS)]
        wall = statistics.median(r[0] for r in full)
        extra = wall - statistics.median(r[0] for r in one)
        cpu = statistics.median(r[1] for r in full)
        verdict = "met" if wall - SETTLE < TARGET_S else "MISSED"
        print(f"{name:34} {wall * 1000:7.0f} ms {(wall - SETTLE) * 1000:9.0f} ms {extra * 1000:8.0f} ms "
              f"{cpu * 1000:6.1f} ms   {verdict}")


if __name__ == "__main__":
    main()
