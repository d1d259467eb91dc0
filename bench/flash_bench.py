#!/usr/bin/env python3
"""Flash update of a 4 MiB FPGA image on an unpaced simulated flash board: the wall time of a qxflash run
(open, program, verify, version write, close). Run from the top of the repository after a build:

    python3 bench/flash_bench.py [build folder] [scratch folder]

The waits the update makes (100 ms settling steps, 10 ms polls) go through the board's hardware wait,
which the simulated board lets pass on its own clock at once, so the wall time is all our own time.
The figure is the median of five runs; the target is under 2 s.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SCRATCH = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-scratch")
QXSIM = os.path.join(BUILD, "qxsim")
QXFLASH = os.path.join(BUILD, "qxflash")
SIZE = 4 << 20
RUNS = 5
TARGET = 2.0


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="flash.", dir=SCRATCH)
    subprocess.run([QXSIM, "add", folder, "0x0141", "--unpaced"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "QXASIFLASH_FPGA1.dv3pof"), "wb") as f:
        f.write(os.urandom(SIZE))
    env = dict(os.environ, QXLDVS_SIM=folder)
    times = []
    for _ in range(RUNS):
        start = time.monotonic()
        run = subprocess.run([QXFLASH, "--image", "1"], env=env, stdout=subprocess.PIPE, text=True)
        times.append(time.monotonic() - start)
        if run.returncode != 0 or "finished and verified" not in run.stdout:
            sys.exit("qxflash failed:\n" + run.stdout)
    median = statistics.median(times)
    print(f"flash update, 4 MiB image, unpaced board: median {median:.3f} s of {RUNS} runs "
          f"(min {min(times):.3f} s, max {max(times):.3f} s); target < {TARGET} s: "
          f"{'met' if median < TARGET else 'MISSED'}")


if __name__ == "__main__":
    main()
