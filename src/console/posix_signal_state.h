// The POSIX host's ground floor: what the signal handlers know. The handlers
// only note what came, pass it on to a running board program and wake the
// main flow; the floors above act on it. Nothing here calls them.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace posix {

// A fatal signal not acted on yet (its number), and a stop from outside.
extern volatile sig_atomic_t pendingSignal;
extern volatile sig_atomic_t pendingStop;
// Continued since the main flow last looked; the size may have changed.
extern volatile sig_atomic_t continued;
extern volatile sig_atomic_t resized;
// A stop from outside was passed on to the running board program, so its
// stopped state is not to be undone at once.
extern volatile sig_atomic_t groupStopped;
// Where a signal is passed on while a board program runs: its whole group
// (a negative process group id), or the child alone when it shares this
// program's group; 0 when no child runs.
extern volatile pid_t childTarget;
// The read end of the pipe that a handler writes to end a wait of the main
// flow; -1 when there is none.
int WakePipe();
// Empties the wake pipe after a wait it ended.
void DrainWakePipe();

// A fatal signal or a stop is waiting to be acted on.
bool SignalWaiting();

// Installs `handler` for `number`, and keeps the number so that a board
// program's child process can put it back to the default.
void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*));
// Installs the handlers of the fatal signals, the stops, the continue and
// the change of size, and makes the wake pipe.
void InstallSignalHandlers();
// In a child between fork and exec: every handler this program installed is
// the default again (async-signal-safe). Signals ignored when the program
// started stay ignored, as across any exec.
void ResetInstalledHandlers();

}  // namespace posix
