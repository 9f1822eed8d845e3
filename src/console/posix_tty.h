// The POSIX host's tty primitives: the operator's mode and the raw mode, the
// standard descriptors' file status flags, the foreground group, and the one
// loop that writes to the terminal.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace posix {

// What standard input and output were found to be at the start.
extern bool inputTerminal;
extern bool outputTerminal;
// The program is ending: writes go on without acting on signals, for as long
// as the terminal takes them.
extern bool finishing;

// A standard descriptor that is closed is opened on /dev/null, before
// anything else can take its number, and the file status flags of all three
// are noted as found. A terminal on standard output is opened once more, for
// the program's own writes, so that they never block: the board programs
// keep the descriptors as they were.
void NoteStandardDescriptors();
// Notes the operator's mode of the terminal on standard input; false when
// there is none.
bool NoteOperatorMode();
// Raw mode: no echo, no line editing, no signals from keys, no flow control.
void RawMode();
// The operator's own mode back (async-signal-safe).
void RestoreMode();
// Whether the operator's mode was noted.
bool HaveOperatorMode();
// The standard descriptors' file status flags back as they were found (a
// board program may have left O_NONBLOCK on the terminal).
void RestoreFlags();
// Makes `group` the terminal's foreground group, from the background too.
void GiveTerminalTo(pid_t group);

// Writes all the bytes to standard output (async-signal-safe). A terminal
// that takes no more is waited for beside the wake pipe, so that a signal is
// acted on at once: the write gives up on a signal that is waiting to be
// acted on (while not finishing), on a terminal that has gone, and, while
// finishing, on one that has taken nothing for a second.
void WriteRaw(const char* bytes, size_t length);
template <size_t N>
void WriteRaw(const char (&sequence)[N]) {
  WriteRaw(sequence, N - 1);
}

}  // namespace posix
