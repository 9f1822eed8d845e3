// The POSIX host's board job: the interpreter started by vfork and exec as a
// job of its own that owns the terminal, its stops and its end, and the
// processes that belong to its run.
#pragma once

#include <string>
#include <vector>

#include "host/posix/state.h"

namespace posix_host {

// Starts the interpreter with `arguments` in the operator's own mode, with
// the signal mask the program was started with and the default action for
// every signal the program catches. With job control it gets a group of its
// own, and the terminal once its exec is done. Returns 0, or the error number
// of a start that failed.
int StartRun(Host& host, const std::vector<std::string>& arguments);
// After a child has changed: notes the interpreter's end, continues a board
// that was stopped (ContinueStoppedBoard), and reaps every other child that
// has ended (this program is the reaper of its descendants).
void ReapAndLookAtChildren(Host& host);
// Reaps every child that has ended, and notes whether any child is left.
void ReapEnded(Host& host);
// A board stopped by its own keys, or by reading the terminal while this
// program had it: there is no shell here to take over from it, so it gets
// the terminal and is continued at once. While this program is itself in the
// background it stops too, as a job that needs the terminal does, so that
// the shell's fg continues both.
void ContinueStoppedBoard(Host& host);
// Continues the processes of the board's group that are stopped while the
// interpreter is not (a stop that caught a child the interpreter waits for
// inside vfork): looked for once a second of a run.
void ContinueStoppedMembers(Host& host);
// Sends `number` to every process of the run: its group, and every process
// that descends from its interpreter, which follows those that left the
// group with setsid or setpgid. A daemon that outlived an earlier run is left
// alone, as a shell leaves one it started.
void SignalRun(const Host& host, int number);
// After an ending signal was passed on to the run: waits until the
// interpreter and every process of the run are gone; what is still there
// after 10 seconds gets SIGKILL, and after 5 more the wait gives up.
void WaitForRunToGo(Host& host);
// The run has ended: the terminal comes back to this program in raw mode.
void TakeTerminalBack(Host& host);

}  // namespace posix_host
