// The POSIX host's signal handlers, which only note what came and wake the
// one wait; the main flow takes what they noted, in the order it came, and
// acts on it in one place (ActOnSignals, terminal.cc). Every signal that is
// caught stays blocked but inside the wait, so no handler ever interrupts
// the main flow's calls; only the fault signals are never blocked.
#pragma once

#include <signal.h>

#include "host/posix/state.h"

namespace posix_host {

// One signal as a handler noted it.
struct NotedSignal {
  int number = 0;
  bool fromKey = false;  // the terminal made it from a key (Ctrl-C, Ctrl-\, Ctrl-Z)
};

// Whether a signal's default action ends the process. The stops, the
// continue, a child's change, a change of size and SIGURG do not, nor do the
// two that cannot be caught.
bool IsFatal(int number);
// Whether it is one of the signals of a fault, which the crash path catches
// (tty.h) and which are never blocked.
bool IsFault(int number);
bool IsStop(int number);

// Installs the handlers of every signal whose default action ends the
// process (one ignored at the start stays ignored), of the stops, the
// continue, a child's change and a change of size, and makes the wake-up. Notes in `host` what is
// caught and the mask the program was started with, and blocks the caught signals from now on.
void InstallSignalHandlers(Host& host);
// The descriptor that a handler makes readable, to end a wait that it
// interrupts from outside: a fault signal sent by another process, which
// is never blocked. Emptied by DrainWakeUp.
int WakeUpFd();
void DrainWakeUp();

// Whether anything was noted since the last take; taking clears it.
bool TakeAnythingNoted();
// The next noted signal: those of the ring in the order they came, then the
// last stop or continue from outside; false when none is left.
bool TakeNotedSignal(NotedSignal* noted);
// Whether the last stop or continue noted and not taken yet is a continue.
bool ContinueNoted();
// Whether a child has ended or stopped, and whether the size may have
// changed, since the last take; taking clears it.
bool TakeChildChanged();
bool TakeResized();

// Notes a signal as the handlers do and wakes the wait (async-signal-safe):
// for the crash path, which takes a fault signal that another process sent
// as an ending signal like any other.
void NoteSignal(int number, const siginfo_t* info);
// Installs `handler` for `number`; no handler runs inside another.
void InstallHandler(int number, void (*handler)(int, siginfo_t*, void*));

}  // namespace posix_host
