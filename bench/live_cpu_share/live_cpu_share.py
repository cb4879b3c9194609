#!/usr/bin/env python3
"""The whole program's share of one core while it draws a live bake.

For each rate of gauge packets (10, 100 and 1,000 a second) it starts a
virtual X screen of 1600 x 1000 (Xvfb), the simulator with a bake that starts
by itself, and the program connected to it; the bake's record opens in its
window, maximized as it is by default, and follows the newest point. After a
warm-up it reads the program's processor time (utime + stime in
/proc/PID/stat) over a window of wall-clock time and prints

    share_10: X       (percent of one core; the median of the runs)
    share_100: X
    share_1000: X
    ratio: X          (the share at 1,000/s over the one at 10/s)
    load_average: X   (the machine's one-minute load when it ended)

Beside each run it measures the same way a minimal Qt program on the same
kind of screen (paint_floor, built with the program): a thread wakes its
window thread for every packet and the window repaints a strip of a few
columns at most once a frame. That is the least a program pays on this
machine to show every packet within a frame where every packet changes the
picture (the program paints less where readings change no pixel), and it
differs much from machine to machine: a virtual machine charges far more
for a wake than bare hardware. It prints

    floor_R: X        (the floor's share at R packets a second, the median)
    over_floor_R: X   (the program's share over the floor's)

--no-floor leaves it out.

With --repeats N each rate is measured N times (each a fresh program and
simulator) and the median is the figure; the runs are printed before it as
`runs_R: a b c`. A single window wanders with what else the machine does and
with where the bake is; the median of a few does not.

It runs itself in a private network namespace (scripts/isolated) when it is
not in one: the simulator's link and discovery stay on loopback.

Usage: live_cpu_share.py [--build DIR] [--seconds N] [--warmup N]
                         [--rates 10,100,1000] [--speed S] [--repeats N]
                         [--no-floor]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM_ADDRESS = "127.0.0.2"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"),
                   help="build folder holding src/shell/calvero and sim/calvero-sim")
    p.add_argument("--seconds", type=float, default=60.0, help="measuring window (default 60)")
    p.add_argument("--warmup", type=float, default=15.0,
                   help="seconds after the bake started before measuring (default 15)")
    p.add_argument("--rates", default="10,100,1000", help="packets a second, comma-separated")
    p.add_argument("--speed", type=float, default=1.0,
                   help="simulated seconds per real second; 1 keeps the bake going for minutes")
    p.add_argument("--repeats", type=int, default=3,
                   help="runs per rate; the median is printed (default 3)")
    p.add_argument("--no-floor", action="store_true",
                   help="do not measure the minimal Qt program beside each run")
    p.add_argument("--keep", action="store_true",
                   help="keep the Output logs and a screenshot of each run, and say where")
    return p.parse_args()


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    # The command name may hold spaces: the fields follow its closing bracket.
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_screen(home):
    """A virtual screen of its own, and the environment of a program on it."""
    display = free_display()
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=f":{display}", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 20, "Xvfb")
    except RuntimeError:
        stop(xvfb)
        raise
    return xvfb, display, env


def share_over(pid, seconds):
    """The process's share of one core, in percent, over the next seconds."""
    ticks = cpu_ticks(pid)
    start = time.monotonic()
    time.sleep(seconds)
    ticks = cpu_ticks(pid) - ticks
    return 100.0 * ticks / os.sysconf("SC_CLK_TCK") / (time.monotonic() - start)


def floor_program(args):
    path = os.path.join(args.build, "bench", "live_cpu_share", "paint_floor")
    return path if os.access(path, os.X_OK) else None


def measure_floor(args, rate, scratch):
    procs = []
    try:
        xvfb, _, env = start_screen(os.path.join(scratch, f"floor-home-{rate}"))
        procs.append(xvfb)
        floor = subprocess.Popen([floor_program(args), str(rate)], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(floor)
        time.sleep(3.0)
        if floor.poll() is not None:
            raise RuntimeError(f"paint_floor ended early ({floor.returncode})")
        return share_over(floor.pid, args.seconds)
    finally:
        for p in reversed(procs):
            stop(p)


def measure(args, rate, scratch):
    calvero = os.path.join(args.build, "src", "shell", "calvero")
    sim = os.path.join(args.build, "sim", "calvero-sim")
    records = os.path.join(scratch, f"records-{rate}")
    os.makedirs(records)
    procs = []
    try:
        xvfb, display, env = start_screen(os.path.join(scratch, f"home-{rate}"))
        procs.append(xvfb)
        simulator = subprocess.Popen([sim, "--bind", SIM_ADDRESS, "--rate", str(rate),
                                      "--speed", str(args.speed), "--autostart", "1", "--quiet"],
                                     stdout=subprocess.DEVNULL)
        procs.append(simulator)
        time.sleep(0.5)
        log = os.path.join(scratch, f"output-{rate}.log")
        program = subprocess.Popen([calvero, "--connect", SIM_ADDRESS, "--records", records,
                                    "--log", log], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        procs.append(program)
        time.sleep(1.0 + args.warmup)  # the bake starts a second after the connection
        for p, name in ((xvfb, "Xvfb"), (simulator, "calvero-sim"), (program, "calvero")):
            if p.poll() is not None:
                raise RuntimeError(f"{name} ended early ({p.returncode})")
        share = share_over(program.pid, args.seconds)
        if args.keep and shutil.which("xwd"):
            subprocess.run(["xwd", "-root", "-display", f":{display}", "-out",
                            os.path.join(scratch, f"screen-{rate}.xwd")], check=False)
        if program.poll() is not None:
            raise RuntimeError(f"calvero ended while measured ({program.returncode})")
        # A bake that ended early would be measured idle: the record is saved
        # into the records folder when it ends.
        if os.listdir(records):
            raise RuntimeError(f"the bake ended within the measurement at {rate}/s: "
                               "lower --speed or --seconds")
        return share
    finally:
        for p in reversed(procs):
            stop(p)


def main():
    if os.environ.get("CALVERO_ISOLATED") != "1":
        isolated = os.path.join(ROOT, "scripts", "isolated")
        os.execv(isolated, [isolated, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    args = parse_args()
    rates = [int(r) for r in args.rates.split(",") if r]
    scratch = tempfile.mkdtemp(prefix="live_cpu_share-")
    shares = {}
    with_floor = not args.no_floor and floor_program(args) is not None
    if not args.no_floor and not with_floor:
        print("no paint_floor in the build: the floor is left out", file=sys.stderr)
    try:
        for rate in rates:
            runs, floors = [], []
            for run in range(max(1, args.repeats)):
                run_dir = os.path.join(scratch, f"run-{rate}-{run}")
                os.makedirs(run_dir)
                runs.append(measure(args, rate, run_dir))
                # Right after the program's run, so that both see the
                # machine in much the same state.
                if with_floor:
                    floors.append(measure_floor(args, rate, run_dir))
            shares[rate] = statistics.median(runs)
            print(f"runs_{rate}: " + " ".join(f"{r:.2f}" for r in runs), flush=True)
            print(f"share_{rate}: {shares[rate]:.2f}", flush=True)
            if floors:
                floor = statistics.median(floors)
                print(f"floors_{rate}: " + " ".join(f"{f:.2f}" for f in floors), flush=True)
                print(f"floor_{rate}: {floor:.2f}", flush=True)
                if floor > 0:
                    print(f"over_floor_{rate}: {shares[rate] / floor:.2f}", flush=True)
    finally:
        if args.keep:
            print(f"kept: {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if 10 in shares and 1000 in shares and shares[10] > 0:
        print(f"ratio: {shares[1000] / shares[10]:.2f}")
    print(f"load_average: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
