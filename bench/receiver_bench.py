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
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SCRATCH = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-scratch")
QXSIM = os.path.join(BUILD, "qxsim")
QXPLAYREC = os.path.join(BUILD, "QXPlayRec")
BOARDS = [("0x0231", "DVB-T2 (RxTerr 5)"), ("0x8232", "DVB-T, extended bus (RxTerr 4)"),
          ("0x0232", "DVB-C, extended bus (RxCable 4)"), ("0x0221", "DVB-T on the STV0360 (RxTerr 1)"),
          ("0x0211", "DVB-C on the TDA10021 (RxCable 1)"), ("0x0213", "ATSC / Annex B (RxCable 2)"),
          ("0x0202", "DVB-S/S2 (RxSat 2)")]
RUNS = 5
SETTLE = 1.0
TARGET_MS = 50.0


def run_once(env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run([QXPLAYREC, "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("QXPlayRec --init failed: " + done.stderr)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    print(f"{'board':34} {'wall':>9} {'wall-1000ms':>12} {'cpu':>9}   target < {TARGET_MS:.0f} ms own time")
    for product, name in BOARDS:
        folder = tempfile.mkdtemp(prefix="rx.", dir=SCRATCH)
        subprocess.run([QXSIM, "add", folder, product], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, QXLDVS_SIM=folder)
        runs = [run_once(env) for _ in range(RUNS)]
        wall = statistics.median(r[0] for r in runs) * 1000
        cpu = statistics.median(r[1] for r in runs) * 1000
        verdict = "met" if cpu < TARGET_MS else "MISSED"
        print(f"{name:34} {wall:7.0f} ms {wall - SETTLE * 1000:9.0f} ms {cpu:6.1f} ms   {verdict}")


if __name__ == "__main__":
    main()
