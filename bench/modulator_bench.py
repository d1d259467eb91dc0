#!/usr/bin/env python3
"""Modulator boards on the simulator: how long the program itself takes to set a modulator up, and the
play throughput to a modulator board against an ASI board. Run from the top of the repository after a
release build:

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF && cmake --build build-rel -j
    python3 bench/modulator_bench.py [build-rel] [scratch folder]

Set-up figures are the wall time from the start of the process to the last line of the settings report
(--init) or to "Playing file....." (--play), minus the sleeps the settings routine and the play set-up
make on purpose (1300 ms and 100 ms). The boards' hardware waits pass on the simulated board's clock and
cost no wall time. Each figure is the median of five runs.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-rel")
SCRATCH = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-scratch")
QXPLAYREC = os.path.join(BUILD, "QXPlayRec")
QXSIM = os.path.join(BUILD, "qxsim")
QXTSGEN = os.path.join(BUILD, "qxtsgen")
ROUTINE_SLEEPS = 1.3  # the settings routine: 100 ms after each of three steps, 1000 ms before the report
PLAY_SLEEP = 0.1  # the play set-up's wait after initialising the play direction
RUNS = 5


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def farm(product, *settings):
    folder = tempfile.mkdtemp(prefix="farm.", dir=SCRATCH)
    node = run([QXSIM, "add", folder, product]).stdout.strip()
    if settings:
        run([QXSIM, "set", node] + list(settings))
    return folder


def until(args, env, last):
    """Seconds from the start of the run to the output line last; the run must end with status 0."""
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    mark = None
    for line in proc.stdout:
        if mark is None and line.rstrip("\n").startswith(last):
            mark = time.monotonic()
    if proc.wait() != 0 or mark is None:
        raise SystemExit(f"run failed: {' '.join(args)}")
    return mark - start


def median_until(args, env, last):
    return statistics.median(until(args, env, last) for _ in range(RUNS))


def played(args, env):
    """Seconds between "Playing file....." and "Playing file Done"."""
    marks = {}
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    for line in proc.stdout:
        line = line.rstrip("\n")
        if line in ("Playing file.....", "Playing file Done"):
            marks[line] = time.monotonic()
    if proc.wait() != 0 or len(marks) != 2:
        raise SystemExit(f"run failed: {' '.join(args)}")
    return marks["Playing file Done"] - marks["Playing file....."]


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    env = dict(os.environ)
    short = os.path.join(SCRATCH, "short.ts")
    run([QXTSGEN, short, "--rate", "10000000", "--seconds", "1"])
    rows = []
    for name, product in (("DVB-C", "0x0301"), ("DVB-T", "0x0302")):
        env["QXLDVS_SIM"] = farm(product, "loaded=6")
        own = median_until([QXPLAYREC, "-v", "2", "--init"], env, "Modulator RF is locked:") - ROUTINE_SLEEPS
        rows.append((f"{name} --init, own time (ms)", own * 1000, "< 50", own < 0.05))
        env["QXLDVS_SIM"] = farm(product)
        own = median_until([QXPLAYREC, "-v", "2", "--play", short], env, "Playing file.....")
        own -= ROUTINE_SLEEPS + PLAY_SLEEP
        rows.append((f"{name} --play to the first byte, own time (ms)", own * 1000, "< 50", own < 0.05))

    # Throughput: 1 GiB from the page cache to an unpaced DVB-T modulator and to an unpaced ASI board.
    big = os.path.join(SCRATCH, "big.ts")
    if not os.path.exists(big):
        run([QXTSGEN, big, "--rate", "400000000", "--seconds", str((1 << 30) * 8 // 400000000)])
    subprocess.run(["cat", big], stdout=subprocess.DEVNULL)
    env["QXLDVS_SIM"] = farm("0x0121", "pace=off")
    asi = min(played([QXPLAYREC, "-v", "2", "--play", big], env) for _ in range(3))
    env["QXLDVS_SIM"] = farm("0x0302", "pace=off")
    mod = min(played([QXPLAYREC, "-v", "2", "--play", big], env) for _ in range(3))
    size = os.path.getsize(big)
    rows.append(("play 1 GiB, unpaced DVB-T modulator (MB/s)", size / mod / 1e6, f">= 0.9 x {size / asi / 1e6:.0f}",
                 asi / mod >= 0.9))

    print(f"{'figure':52} {'value':>10}  {'target':>14}  met")
    for name, value, target, ok in rows:
        print(f"{name:52} {value:10.1f}  {target:>14}  {'yes' if ok else 'NO'}")
    shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    main()
