// The POSIX host's actions on what the handlers noted: ending by a signal,
// stopping and continuing, the crash path; and the waits of the main flow,
// which act on a signal as soon as it has come, and the cursor question.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

// What is known of standard input since the last wait or read. Once a wait
// or a short read has found it empty, reading is not even tried until the
// next wait, so a tick costs one wake-up and one write; a key arriving
// meanwhile ends the next wait at once. Once a wait has found it ready, it is
// read without looking again.
enum InputKnown { InputUnknown, InputReady, InputEmpty, InputGone };
extern InputKnown inputKnown;
// A board program ended by a fatal signal may have left its modes on.
extern bool boardInterrupted;

// Installs the crash path for the signals of a fault in the program itself.
void InstallCrashHandlers();
// Stops this program with SIGSTOP for the stop that is pending, unless a
// continue has cancelled it; then no stop is pending.
void StopUnlessContinued();

// Reaps every child that has ended.
void ReapEnded();

// Acts on the signals that have come, where the main flow can: a fatal one
// ends the program, a stop stops it, a continue takes the terminal again.
// Nothing is done while a board program runs.
void CheckSignal();
// Whether the program was continued since the last call.
bool TakeContinued();

// Polls standard input and the wake pipe, and the descriptor `timer` (-1:
// none); true when input is ready. A negative time waits without a limit.
bool PollInput(int64_t nanoseconds, int timer = -1);

// Keeps `bytes` to go out with the next write of the main flow.
void HoldOutput(const std::string& bytes);
// Writes what is held, then `bytes`, in one write.
void WriteHeldAnd(const char* bytes, size_t length);

// Asks the terminal where its cursor is, waiting a short time for the answer;
// bytes typed meanwhile are appended to `typed`.
bool CursorReport(int* row, int* column, std::string* typed);

int64_t MonotonicMilliseconds();

}  // namespace posix
