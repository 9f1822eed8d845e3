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
// This program's own process group, which takes the terminal back.
extern pid_t ownGroup;

// A standard descriptor that is closed is opened on /dev/null, before
// anything else can take its number, and the file status flags of all three
// are noted as found.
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

// Writes all the bytes to standard output (async-signal-safe), but gives up
// on a terminal that has gone and on a signal that is waiting to be acted on.
void WriteRaw(const char* bytes, size_t length);
template <size_t N>
void WriteRaw(const char (&sequence)[N]) {
  WriteRaw(sequence, N - 1);
}

}  // namespace posix
