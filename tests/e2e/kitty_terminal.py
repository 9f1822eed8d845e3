#!/usr/bin/python3
"""Runs a command in kitty (an OS window of its own on an X display, drawn
with software GL), changes its width step by step, types a space for a
forced run where a step says so, and prints the terminal's scrollback and
screen as kitty gives them back through its remote control, then its screen
alone.

Steps on standard input, one a line: "WIDTH PAUSE_MS RUN" (RUN 0 or 1).
Usage: kitty_terminal.py ROWS COLUMNS -- COMMAND...
"""
import os
import subprocess
import sys
import time

rows, columns = int(sys.argv[1]), int(sys.argv[2])
command = sys.argv[sys.argv.index("--") + 1:]
steps = [tuple(int(x) for x in line.split()) for line in sys.stdin if line.strip()]

socket = "unix:/tmp/taviko-kitty-%d" % os.getpid()
environment = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
kitty = subprocess.Popen(
    ["kitty", "--config", "NONE", "-o", "allow_remote_control=yes", "-o",
     "scrollback_lines=5000", "-o", "initial_window_width=%dc" % columns, "-o",
     "initial_window_height=%dc" % rows, "-o", "remember_window_size=no",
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


def resize(width):
    remote("resize-os-window", "--width", str(width), "--height", str(rows), "--unit", "cells")


runs = 0
if not wait_for("Counting down...", 20):
    failure.append("no countdown")
for width, ms, run in steps:
    resize(width)
    time.sleep(ms / 1000)
    if run:
        remote("send-text", " ")
        runs += 1
        if not wait_for("Run # %d complete.." % runs, 10):
            failure.append("run %d did not end" % runs)
resize(columns)
time.sleep(1.2)
remote("send-text", " ")
runs += 1
if not wait_for("Run # %d complete.." % runs, 10):
    failure.append("run %d did not end" % runs)
time.sleep(0.6)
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
