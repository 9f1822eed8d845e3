#!/usr/bin/python3
"""Runs a command in kitty (an OS window of its own on an X display, drawn
with software GL), changes its size step by step, types a space for a
forced run where a step says so, and prints the terminal's scrollback and
screen as kitty gives them back through its remote control, then its screen
alone.

Steps on standard input, one a line: "WIDTH PAUSE_MS RUN [ROWS]" (RUN 0
or 1; ROWS, where given, the height the step also takes).
Usage: kitty_terminal.py ROWS COLUMNS -- COMMAND...
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

rows, columns = int(sys.argv[1]), int(sys.argv[2])
command = sys.argv[sys.argv.index("--") + 1:]
steps = [tuple(int(x) for x in line.split()) for line in sys.stdin if line.strip()]

# kitty's remote-control socket, in a folder of the driver's own that goes at
# the end: a killed kitty leaves its socket file behind, and a name made
# from a process number, taken again by a later driver, would find it there
# and kitty would not listen.
folder = tempfile.mkdtemp(prefix="taviko-kitty-")
atexit.register(shutil.rmtree, folder, True)
socket = "unix:" + os.path.join(folder, "socket")
environment = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
kitty = subprocess.Popen(
    ["kitty", "--config", "NONE", "-o", "allow_remote_control=yes", "-o",
     "scrollback_lines=5000", "-o", "initial_window_width=%dc" % columns, "-o",
     "initial_window_height=%dc" % rows, "-o", "remember_window_size=no", "-o",
     "resize_debounce_time=0",
     "--listen-on", socket] + command,
    env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
failure = []


def remote(*arguments):
    done = subprocess.run(["kitty", "@", "--to", socket] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


def text(extent="all"):
    return remote("get-text", "--extent", extent) or ""


def wait_for(what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if what in text():
            return True
        time.sleep(0.05)
    return False


window = {}


def find_window():
    # The OS window's X id and its size in pixels, by xdotool: a change of
    # size asked through kitty's remote control takes a process of kitty's
    # own a time, far slower than a drag. Cells are as wide in pixels as the
    # window is over its columns; what is left over is padding.
    found = subprocess.run(["xdotool", "search", "--pid", str(kitty.pid)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ids = found.stdout.split()
    if not ids:
        return
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[-1]],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    values = dict(line.split("=", 1) for line in geometry.stdout.decode().split() if "=" in line)
    width, height = int(values["WIDTH"]), int(values["HEIGHT"])
    window.update(id=ids[-1], cell=width // columns, line=height // rows,
                  padding=(width % columns, height % rows))


def resize(width, height=rows):
    if window:
        subprocess.run(["xdotool", "windowsize", window["id"],
                        str(width * window["cell"] + window["padding"][0]),
                        str(height * window["line"] + window["padding"][1])])
    else:
        remote("resize-os-window", "--width", str(width), "--height", str(height), "--unit",
               "cells")


def last_run():
    # kitty takes each change of size through its remote control, a process
    # of its own a time: a long walk outlasts the countdown, whose own runs
    # count too.
    got, n = text(), 0
    while ("Run # %d complete.." % (n + 1)) in got:
        n += 1
    return n


def forced_run():
    n = last_run() + 1
    remote("send-text", " ")
    if not wait_for("Run # %d complete.." % n, 10):
        failure.append("run %d did not end" % n)


if not wait_for("Counting down...", 20):
    failure.append("no countdown")
find_window()
for step in steps:
    width, ms, run = step[:3]
    resize(width, step[3] if len(step) > 3 else rows)
    time.sleep(ms / 1000)
    if run:
        forced_run()
resize(columns)
time.sleep(1.2)
size = remote("ls") or ""
if '"columns": %d,' % columns not in size or '"lines": %d,' % rows not in size:
    failure.append("kitty is not back at %d columns and %d lines" % (columns, rows))
forced_run()
time.sleep(0.6)
runs = last_run()
log, screen = text(), text("screen")
if not screen.endswith("\n"):
    screen += "\n"
kitty.kill()
kitty.wait()
sys.stdout.write("runs %d\n" % runs)
for f in failure:
    sys.stdout.write("failure %s\n" % f)
sys.stdout.write("screen %d\n%s" % (screen.count("\n"), screen))
sys.stdout.write("log\n" + log)
