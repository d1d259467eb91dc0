#!/usr/bin/env python3
"""Whole-process benchmarks of QXPlayRec on simulated boards, each figure against a reference measured
in the same run. Run from the top of the repository after a release build:

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j
    python3 bench/process_bench.py [build-rel] [scratch folder]

The scratch folder needs about 5 GiB and should not be a tmpfs (default: ./bench-scratch).
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-rel")
SCRATCH = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-scratch")
QXPLAYREC = os.path.join(BUILD, "QXPlayRec")
QXSIM = os.path.join(BUILD, "qxsim")
QXTSGEN = os.path.join(BUILD, "qxtsgen")
TSRATE = os.path.join(BUILD, "tsrate_worst_case")
GIB = 1 << 30
rows = []


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def farm(*settings, product="0x0121"):
    folder = tempfile.mkdtemp(prefix="farm.", dir=SCRATCH)
    node = run([QXSIM, "add", folder, product]).stdout.strip()
    if settings:
        run([QXSIM, "set", node] + list(settings))
    return folder


def stream(name, rate, seconds, *extra):
    path = os.path.join(SCRATCH, name)
    if not os.path.exists(path):
        run([QXTSGEN, path, "--rate", str(rate), "--seconds", str(seconds)] + list(extra))
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL)  # into the page cache
    return path


def settle():
    """Writes back dirty pages, so that no figure pays for the writes of an earlier one."""
    os.sync()
    time.sleep(1)


def timed(args):
    settle()
    start = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def between(args, env, first, last):
    """Seconds between two output lines of a run, its peak resident memory (KiB) and its CPU share."""
    settle()
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    marks = {}
    for line in proc.stdout:
        line = line.rstrip("\n")
        if line in (first, last):
            marks[line] = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if status != 0 or first not in marks or last not in marks:
        raise SystemExit(f"run failed: {' '.join(args)}")
    return marks[last] - marks[first], usage.ru_maxrss, (usage.ru_utime + usage.ru_stime) / wall


def row(name, value, reference, unit, target, ok):
    rows.append((name, value, reference, unit, target, "yes" if ok else "NO"))


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    env = dict(os.environ)

    # CPU share while paced at 270 Mbit/s for 10 s, measured first: after the gibibyte runs below, new
    # page-cache pages cost reclaim work that would be charged to the recording.
    line = stream("line.ts", 270_000_000, 10)
    env["QXLDVS_SIM"] = farm()
    _, _, play_cpu = between([QXPLAYREC, "-v", "2", "--play", line], env, "Playing file.....", "Playing file Done")
    row("CPU share, play at 270 Mbit/s (%)", play_cpu * 100, None, "", "< 1", play_cpu < 0.01)
    env["QXLDVS_SIM"] = farm("rate=270000000")
    _, _, rec_cpu = between([QXPLAYREC, "-v", "2", "--record", os.path.join(SCRATCH, "line-rec.ts"), "--time", "10"],
                            env, "Recording file.....", "Recording file Done")
    row("CPU share, record at 270 Mbit/s (%)", rec_cpu * 100, None, "", "<= 3", rec_cpu <= 0.03)
    # The same without a file system: what the program and the board cost, without the kernel's copy of
    # the recorded bytes into the page cache.
    _, _, null_cpu = between([QXPLAYREC, "-v", "2", "--record", "/dev/null", "--time", "10"], env,
                             "Recording file.....", "Recording file Done")
    row("  the same into /dev/null (%)", null_cpu * 100, None, "", "<= 3", null_cpu <= 0.03)

    # Play throughput: 2 GiB from the page cache to an unpaced board, against dd reading the same file.
    big = stream("big.ts", 400_000_000, 2 * GIB * 8 / 400_000_000)
    env["QXLDVS_SIM"] = farm("pace=off")
    play_s, play_rss, _ = between([QXPLAYREC, "-v", "2", "--play", big], env, "Playing file.....", "Playing file Done")
    dd_read = timed(["dd", f"if={big}", "of=/dev/null", "bs=1M"])
    size = os.path.getsize(big)
    row("play 2 GiB, unpaced board (MB/s)", size / play_s / 1e6, size / dd_read / 1e6, "dd read", ">= 0.9", dd_read / play_s >= 0.9)

    # Record throughput: 2 GiB from an unpaced board, against dd writing as much from /dev/zero. The
    # scratch file system may discard freed blocks (slowing the writes that follow a delete), so every
    # run writes a file of its own, nothing is deleted until the end, and each side keeps its best of
    # three interleaved runs.
    env["QXLDVS_SIM"] = farm("pace=off")
    rec_times, dd_times = [], []
    for i in range(3):
        rec_s, rec_rss, _ = between([QXPLAYREC, "-v", "2", "--record", os.path.join(SCRATCH, f"rec{i}.ts"),
                                     "--length", "2048", "--time", "0"], env, "Recording file.....",
                                    "Recording file Done")
        rec_times.append(rec_s)
        dd_times.append(timed(["dd", "if=/dev/zero", f"of={os.path.join(SCRATCH, f'zero{i}.bin')}", "bs=1M",
                               "count=2048"]))
    rec_s, dd_write = min(rec_times), min(dd_times)
    row("record 2 GiB, unpaced board (MB/s)", 2 * GIB / rec_s / 1e6, 2 * GIB / dd_write / 1e6, "dd write", ">= 0.9",
        dd_write / rec_s >= 0.9)

    # Peak memory for a 100 MiB and a 2 GiB play and record.
    small = stream("small.ts", 100_000_000, 100 * (1 << 20) * 8 / 100_000_000)
    env["QXLDVS_SIM"] = farm("pace=off")
    _, small_play_rss, _ = between([QXPLAYREC, "-v", "2", "--play", small], env, "Playing file.....", "Playing file Done")
    _, small_rec_rss, _ = between([QXPLAYREC, "-v", "2", "--record", os.path.join(SCRATCH, "small-rec.ts"),
                                   "--length", "100", "--time", "0"], env, "Recording file.....",
                                  "Recording file Done")
    for name, rss in (("play 100 MiB", small_play_rss), ("play 2 GiB", play_rss), ("record 100 MiB", small_rec_rss),
                      ("record 2 GiB", rec_rss)):
        row(f"peak memory, {name} (MiB)", rss / 1024, None, "", "<= 16", rss <= 16 * 1024)

    # Rate detection on 1 GiB without any PCR (read to the end), against cat.
    nopcr = stream("nopcr.ts", 100_000_000, GIB * 8 / 100_000_000, "--no-pcr")
    cat_s = timed(["cat", nopcr])
    out = run([TSRATE, nopcr, "3"]).stdout
    tsrate_s = float(out.strip().splitlines()[-1].split()[1])
    row("rate detection, 1 GiB without PCR (MB/s)", GIB / tsrate_s / 1e6, GIB / cat_s / 1e6, "cat", ">= 0.5",
        cat_s / tsrate_s >= 0.5)

    print(f"{'figure':44} {'measured':>10} {'reference':>12} {'ratio':>7} {'target':>8} {'met':>4}")
    for name, value, reference, unit, target, ok in rows:
        ref = f"{reference:10.1f}" if reference else ""
        ratio = f"{value / reference:7.2f}" if reference else ""
        print(f"{name:44} {value:10.2f} {ref:>12} {ratio:>7} {target:>8} {ok:>4}")
    shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    main()
