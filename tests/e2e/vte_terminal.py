#!/usr/bin/python3
"""Runs a command in VTE itself (a Vte.Terminal in a GTK window on an X
display), changes its size step by step, types a space for a forced run
where a step says so, and prints the terminal's scrollback and screen as
VTE gives them back, rows it takes as continued joined.

Steps on standard input, one a line: "WIDTH PAUSE_MS RUN [ROWS]" (RUN 0
or 1; ROWS, where given, the height the step also takes).
Usage: vte_terminal.py ROWS COLUMNS -- COMMAND...
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import GLib, Gtk, Vte  # noqa: E402

rows, columns = int(sys.argv[1]), int(sys.argv[2])
command = sys.argv[sys.argv.index("--") + 1:]
steps = [tuple(int(x) for x in line.split()) for line in sys.stdin if line.strip()]

window = Gtk.Window()
# A resizable window sets VTE's columns back after each set_size().
window.set_resizable(False)
terminal = Vte.Terminal()
terminal.set_scrollback_lines(5000)
terminal.set_size(columns, rows)
window.add(terminal)
window.show_all()
failure = []


def text():
    last = terminal.get_vadjustment().get_upper()
    first = terminal.get_vadjustment().get_lower()
    got = terminal.get_text_range(int(first), 0, int(last), terminal.get_column_count(), None, None)
    return got[0] if isinstance(got, tuple) else got


def wait_for(what, seconds):
    end = GLib.get_monotonic_time() + int(seconds * 1e6)
    while GLib.get_monotonic_time() < end:
        while Gtk.events_pending():
            Gtk.main_iteration_do(False)
        if what in text():
            return True
        GLib.usleep(10000)
    return False


def pause(ms):
    end = GLib.get_monotonic_time() + ms * 1000
    while GLib.get_monotonic_time() < end:
        while Gtk.events_pending():
            Gtk.main_iteration_do(False)
        GLib.usleep(2000)


def resize(width, height=rows):
    terminal.set_size(width, height)
    pause(0)
    if terminal.get_column_count() != width or terminal.get_row_count() != height:
        failure.append("VTE has %dx%d, not %dx%d" % (terminal.get_column_count(),
                                                     terminal.get_row_count(), width, height))


terminal.spawn_sync(Vte.PtyFlags.DEFAULT, None, command, None, GLib.SpawnFlags.SEARCH_PATH,
                    None, None, None)
runs = 0
if not wait_for("Counting down...", 10):
    failure.append("no countdown")
for step in steps:
    width, ms, run = step[:3]
    resize(width, step[3] if len(step) > 3 else rows)
    pause(ms)
    if run:
        terminal.feed_child(b" ")
        runs += 1
        if not wait_for("Run # %d complete.." % runs, 10):
            failure.append("run %d did not end" % runs)
resize(80)
pause(1200)
terminal.feed_child(b" ")
runs += 1
if not wait_for("Run # %d complete.." % runs, 10):
    failure.append("run %d did not end" % runs)
pause(600)
sys.stdout.write("runs %d\n" % runs)
for f in failure:
    sys.stdout.write("failure %s\n" % f)
sys.stdout.write("log\n" + text())
