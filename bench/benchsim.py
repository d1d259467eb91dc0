"""What the receiver benchmarks share: the build's programs, a one-board simulated farm per board, and a
run timed by wall clock and by the CPU time (user + system) of the process it starts.

Each benchmark takes [build folder] [scratch folder] on its command line.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SCRATCH = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-scratch")
QXSIM = os.path.join(BUILD, "qxsim")
QXPLAYREC = os.path.join(BUILD, "QXPlayRec")
QXBOARDS = os.path.join(BUILD, "qxboards")
# Each kind of receiver board that has a settings routine, with its default signal.
RECEIVER_BOARDS = [("0x0231", "DVB-T2 (RxTerr 5)"), ("0x8232", "DVB-T, extended bus (RxTerr 4)"),
                   ("0x0232", "DVB-C, extended bus (RxCable 4)"), ("0x0221", "DVB-T on the STV0360 (RxTerr 1)"),
                   ("0x0211", "DVB-C on the TDA10021 (RxCable 1)"), ("0x0213", "ATSC / Annex B (RxCable 2)"),
                   ("0x0202", "DVB-S/S2 (RxSat 2)")]


def farm(prefix, product):
    """A new farm in the scratch folder with one board of product; the environment that points at it."""
    os.makedirs(SCRATCH, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=prefix, dir=SCRATCH)
    subprocess.run([QXSIM, "add", folder, product], check=True, stdout=subprocess.DEVNULL)
    return dict(os.environ, QXLDVS_SIM=folder)


def run_timed(command, env, what=None):
    """Runs command to its end; (wall, cpu) in seconds. A failure ends the benchmark, naming what ran."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit((what or " ".join(command)) + " failed: " + done.stderr)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu
