// The POSIX host's terminal primitives: the standard descriptors, the
// operator's mode and the raw mode, the foreground, the one wait, the writes,
// and the one way out that every end takes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/posix/state.h"

namespace posix_host {

// A standard descriptor that is closed is opened on /dev/null, before
// anything else can take its number; the file status flags of all three are
// noted as found. A terminal on standard output is opened once more for the
// program's own writes, when that is the same terminal, so that they never
// block and the board keeps the descriptors as they were; where it cannot be
// opened, standard output is written in pieces that it has room for, and its
// flags are never changed.
void NoteStandardDescriptors(Host& host);
// Notes the operator's mode of the terminal on standard input; false when
// there is none.
bool NoteOperatorMode(Host& host);
// Raw mode: no echo, no line editing, no signals from keys, no flow control.
// Each mode is set at once (nothing is waited for) and set again when a
// signal interrupted the call.
void RawMode(const Host& host);
// The operator's own mode back (async-signal-safe).
void OperatorMode(const Host& host);
// The operator's mode with the keys that send signals (Ctrl-C, Ctrl-Z,
// Ctrl-\) read as characters, for the moment a board is started.
void OperatorModeWithoutSignalKeys(const Host& host);
// The standard descriptors' file status flags as they were found: a board
// may have changed them.
void RestoreFlags(const Host& host);
// Makes `group` the terminal's foreground group, from the background too.
void GiveTerminalTo(pid_t group);
// While another group has the terminal's foreground (the program was started
// as a background job, or put there with bg), the program stops as a job
// that needs the terminal does, by SIGTTOU's own default action, so that the
// shell says why, until it is brought to the foreground; the terminal is
// touched only after that. A group that no shell can bring back (orphaned)
// goes on as it is.
void StopWhileInBackground(const Host& host);

// What ended a wait, a bit each, so that the whole of it comes back from
// the wait in one byte.
struct Woken {
  bool input : 1 = false;      // standard input has bytes (or its end)
  bool inputGone : 1 = false;  // the terminal hung up, or standard input is closed
  bool output : 1 = false;     // the program's output takes more
  bool outputGone : 1 = false;
  bool timer : 1 = false;   // the next whole second began
  bool signal : 1 = false;  // a signal was noted
  bool timedOut : 1 = false;
};
enum WaitFor { WaitForInput = 1, WaitForOutput = 2, WaitForTimer = 4, WaitForHangUp = 8 };
// The one wait of the host: ppoll on standard input (its bytes, or its
// hang-up alone), the program's output, the timer and the wake-up, with the
// caught signals unblocked inside it alone. `what` is a set of WaitFor bits;
// `milliseconds` < 0 waits without a limit.
Woken Wait(Host& host, int what, int64_t milliseconds);

// Writes what the program's output takes of the bytes now, never waiting
// (async-signal-safe); the count written. A write that fails for another
// reason than a full terminal notes that the terminal has gone.
size_t WriteNow(Host& host, const char* bytes, size_t length);
// The program's output on its way: what the terminal does not take now is
// held, after what it holds already, and goes out with the next output or
// once a wait finds the terminal taking more (SendUnsent); past a bound it is
// given up (GiveUpUnsent). Nothing ever waits for the terminal: a terminal
// that takes no output (frozen, held by flow control, not read) never stops
// the countdown or the runs.
void Send(Host& host, const char* bytes, size_t length);
void SendUnsent(Host& host);
// Gives the terminal until `deadline` (monotonic milliseconds) to take the
// output held; what it has not taken then is given up. True when it took it.
bool DrainUnsent(Host& host, int64_t deadline);
// Gives up the output held: on a terminal, the screen is drawn again from
// the model once it takes output again (TakesOutputAgain).
void GiveUpUnsent(Host& host);
// After output was given up: whether the terminal takes output again; the
// next output then starts by ending any escape sequence that was cut off.
bool TakesOutputAgain(Host& host);
// On the way out: writes all the bytes, waiting in the one wait while the
// terminal takes no more, but no later than `deadline` (monotonic
// milliseconds; 0: a second from now). False when not all went out.
bool WriteAll(Host& host, const char* bytes, size_t length, int64_t deadline = 0);

// What the terminal said to the cursor question.
enum CursorAnswer {
  CursorUnanswered,
  CursorAnswered,
  // Answered, but from the bottom row it named another: the answers do not
  // give the cursor's place on the screen (kitty in origin mode).
  CursorAnsweredWrongly,
};

// Asks the terminal where its cursor is (1-based), waiting a short time for
// the answer; bytes typed meanwhile are appended to `typed` (may be null).
// What is held goes out with the question. `bottomRowToo` asks a second
// time from the bottom row, to tell whether the answers can be taken where a
// board may have left origin mode on, or the terminal has a size it has not
// told yet. On the way out, `until` (monotonic milliseconds) bounds the
// question and its answer together.
CursorAnswer AskCursor(Host& host, int* row, int* column, std::string* typed, bool bottomRowToo,
                       int64_t until = 0);

// The terminal taken for the program, at the start, after a run and after a
// continue: the standard descriptors' file status flags as they were found
// and raw mode. PutTerminalBack is its undo.
void TakeTerminal(const Host& host);
// How the program leaves the terminal: at its end (the screen is handed back
// already), by a signal (the modes a board may have left on are put back
// too), to stop, or after a fault of its own (async-signal-safe work alone).
enum Leaving { LeavingAtEnd, LeavingBySignal, LeavingToStop, LeavingByCrash };
// The one sequence that puts the terminal back, bounded in time: the
// foreground taken back, suspended output resumed, what `how` writes, the
// operator's mode and the file status flags.
void PutTerminalBack(Host& host, Leaving how);
// Ends the process by the signal `number` after the terminal is put back,
// so that its parent sees the signal.
[[noreturn]] void EndBySignal(Host& host, int number);
// Stops the process with SIGSTOP unless a continue has come that is not
// acted on yet: a SIGSTOP would throw that continue away.
void StopUnlessContinued();
// Stops the process for a stop from outside, after the terminal is handed
// back, unless a continue has come since; the terminal is taken again when
// the continue is acted on.
void StopHere(Host& host);
// Installs the crash path for the signals of a fault: a fault of the program
// itself puts the terminal back and takes the default action; the same
// signal sent by another process is noted as an ending signal.
void InstallCrashPath(Host& host);

int64_t MonotonicMilliseconds();

}  // namespace posix_host
