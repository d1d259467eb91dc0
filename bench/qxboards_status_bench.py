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
QXBOARDS = os.path.join(BUILD, "qxboards")
BOARDS = [("0x0231", "DVB-T2 (RxTerr 5)"), ("0x8232", "DVB-T, extended bus (RxTerr 4)"),
          ("0x0232", "DVB-C, extended bus (RxCable 4)"), ("0x0221", "DVB-T on the STV0360 (RxTerr 1)"),
          ("0x0211", "DVB-C on the TDA10021 (RxCable 1)"), ("0x0213", "ATSC / Annex B (RxCable 2)"),
          ("0x0202", "DVB-S/S2 (RxSat 2)")]
RUNS = 5
TARGET_MS = 50.0


def run_once(command, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(" ".join(command) + " failed: " + done.stderr)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def median(command, env):
    runs = [run_once(command, env) for _ in range(RUNS)]
    return statistics.median(r[0] for r in runs) * 1000, statistics.median(r[1] for r in runs) * 1000


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    print(f"{'board':34} {'init':>8} {'status':>8} {'added':>8} {'cpu':>8}   target < {TARGET_MS:.0f} ms added")
    for product, name in BOARDS:
        folder = tempfile.mkdtemp(prefix="st.", dir=SCRATCH)
        subprocess.run([QXSIM, "add", folder, product], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, QXLDVS_SIM=folder)
        init, _ = median([QXPLAYREC, "--init"], env)
        status, cpu = median([QXBOARDS, "status", "--device", "0", "--json"], env)
        added = status - init
        verdict = "met" if added < TARGET_MS else "MISSED"
        print(f"{name:34} {init:5.0f} ms {status:5.0f} ms {added:5.0f} ms {cpu:5.1f} ms   {verdict}")


if __name__ == "__main__":
    main()
