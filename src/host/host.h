// The host: terminal, keyboard, clock and processes of the system the program
// runs on. src/host/posix/ realises it on a POSIX terminal, src/host/win32/ on
// the Windows console; tests link a scripted host in its place.
//
// Signals: on POSIX, what a signal asks for is acted on only inside these
// calls, and each of them may end the process by the signal that came (the
// terminal put back first) or stop it until it is continued: HostStart,
// HostTakeChanges, HostCursorReport, HostReadKey, HostWaitKeyOrNextSecond,
// HostWaitKey, HostPauseAndDiscardInput and HostRunChild. HostEnd ends the process on every host.
// No other call ends or stops it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/keys.h"
#include "rules/screen.h"

struct HostStartState {
  bool inputIsTerminal = false;   // standard input is a terminal: raw mode while the program runs
  bool outputIsTerminal = false;  // standard output is a screen the host can draw on
  // The host parks the cursor at the current line's start between bursts of
  // drawing: a terminal that may rewrap its rows at any moment.
  bool cursorParks = false;
};

// The local time of day: the whole second of the day, h x 3600 + m x 60 + s,
// and the nanoseconds into it.
struct HostTime {
  int secondOfDay = 0;
  long nanosecond = 0;
};

enum HostKey {
  HostNoKey,      // no whole key yet
  HostKeyTyped,   // a key was read
  HostKeysEnded,  // end of input, or the terminal hung up
};

// The program's arguments after its name, as texts in the console's code
// page. A POSIX host gives `argv` as it is; the Windows host reads its
// command line as UTF-16 and gives each character as its code page 437 byte
// ("?" for one that code page lacks), and runs a board name taken from it
// with the characters it really has.
std::vector<std::string> HostArguments(int argc, char** argv);

// Notes what standard input and output are, puts a terminal into raw mode and
// installs the handlers that restore it on a fatal signal.
HostStartState HostStart();

// The terminal's size; false when it cannot be told.
bool HostTerminalSize(int* rows, int* columns);
// Asks the terminal where its cursor is (1-based), waiting a short time for
// the answer, at the take-over `why` (after a board, which may have left
// origin mode on, and after a change of size, which the terminal may not
// have told yet, a terminal's answer is checked); keys typed meanwhile are
// kept for HostReadKey. False when no answer came, or none that can be
// taken. After a change of size, `lineRowsBelow` is the number of rows the
// current line, parked at its start, takes below its first at the new width
// (0 otherwise): a terminal known to give a cursor the row it had before it
// moved rows up into its history to make room for them has the cursor put
// on the line's first row, and that row given.
bool HostCursorReport(TakeOverReason why, int lineRowsBelow, int* row, int* column);
enum HostChange {
  HostChangeSize = 1,  // the terminal's size may have changed
  HostChangeContinued =
      2,  // the program was stopped and continued: the terminal is to be taken again
  // The terminal took no output for so long that what it did not take was
  // given up, and takes output again: the screen is to be drawn again.
  HostChangeOutputLost = 4,
};
// The changes since the last call, as HostChange bits; 0 when none.
int HostTakeChanges();

// Draws the steps on the screen, or writes the plain stream to standard
// output when it is not a screen, never waiting for a terminal that takes no
// output: what it does not take is held, and past a bound given up, to be
// drawn again (HostChangeOutputLost).
void HostDraw(const std::vector<DrawOp>& ops);

// The next whole key typed, never waiting, in `key`: a character, two bytes
// 00h and a scan code, or one UTF-8 character. On a terminal the host puts
// each key together from its bytes, and a sequence whose rest does not come
// within a moment is taken as it stands (a lone ESC). Where standard input
// is not a terminal, its next byte, waited for.
HostKey HostReadKey(std::string* key);
// Waits until a key can be read or the next whole second of the clock
// begins.
void HostWaitKeyOrNextSecond();
// Waits until a key can be read.
void HostWaitKey();
// Waits `milliseconds`, then throws away whatever input has arrived.
void HostPauseAndDiscardInput(int milliseconds);

// Local time of day from the system clock.
HostTime HostClock();
// A clock that only goes forward, in milliseconds.
int64_t HostMonotonicMilliseconds();

// The interpreter and its arguments that run `commandLine`: the interpreter
// named by COMSPEC, or the system's own, with "-c" on POSIX and "/C" on
// Windows, and the command line unchanged.
std::vector<std::string> HostInterpreterCommand(const std::string& commandLine);

// How a run went for the program: the board ran (whatever its own status),
// or it could not be started, for want of memory or for another reason.
enum HostRun {
  HostRunDone,
  HostRunOutOfMemory,
  HostRunNotStarted,
};
// Runs `arguments` (the program first) as a job of its own that owns the
// terminal in the operator's own mode, and waits for it to end; raw mode
// comes back afterwards.
HostRun HostRunChild(const std::vector<std::string>& arguments);

// Puts the terminal's mode back as it was found and ends the process with
// `status`: 0 for a normal end, 1 after an error report.
[[noreturn]] void HostEnd(int status);
