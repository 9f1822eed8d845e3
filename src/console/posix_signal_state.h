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
// A child process has ended or stopped since the main flow last looked.
extern volatile sig_atomic_t childChanged;
// This program's own process group, which takes the terminal back.
extern pid_t ownGroup;
// The read end of the pipe that a handler writes to end a wait of the main
// flow; -1 when there is none.
int WakePipe();
// Empties the wake pipe after a wait it ended.
void DrainWakePipe();

// A fatal signal or a stop is waiting to be acted on.
bool SignalWaiting();

// Installs `handler` for `number`.
void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*));
// Installs the handlers of every signal whose default action ends the
// process, of the stops, the continue, a child's end and the change of size,
// and makes the wake pipe. A signal ignored when the program started stays
// ignored. The fault signals are left to the crash path.
void InstallSignalHandlers();
// Whether a handler runs in a board program's child before its exec: a
// signal that ends the process then gets its default action there, as it
// would after the exec, so that the child needs no handlers reset. A stop is
// dropped there: the program that would be stopped has not started, and its
// parent waits for the exec.
bool ActAsDefaultInChild(int number);
// Set by a board's child as it starts, in the memory it shares with this
// program until its exec; this program sets it back before its own signals
// are unblocked, so that its handlers never see it set.
extern volatile sig_atomic_t inChild;
// A fault signal that another process sent: the handler of the fatal
// signals takes it.
void OnFatalSignal(int number, siginfo_t* info, void* context);

}  // namespace posix
