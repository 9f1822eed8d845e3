// The console operations: the only way the controller reaches the screen,
// the keyboard, the clock, the command interpreter and the end of the program.
#pragma once

#include <string_view>

#include "rules/text.h"

// Takes the console over: notes whether standard input and output are the
// terminal, reads where the cursor is, and keeps the arguments for the tail.
void StartConsole(int argc, char** argv);

// Text screen output.
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void WriteNumber(float number);
void WriteNumberLine(float number);
// Column 1..line width of the current row; error 5 outside it.
void MoveToColumn(float column);
// Colour 0..31 (16-31 blinking) on black; error 5 outside it.
void SetForeground(float colour);
void Beep();

// The command tail, as a DOS command line held it (see CommandTailOf).
Text ReadCommandTail();
// The waiting key, or the empty text; never waits on a terminal. A key with a
// character code is that character; any other key is 00h and its scan code.
// From standard input that is not a terminal, one byte, waiting for it. The
// end of input ends the program.
Text PollKey();
// Waits until a key arrives or the next whole second of the clock begins.
void WaitForKeyOrSecond();
// The local time of day in seconds, with hundredths.
float SecondsOfDay();
// Runs the text as a command line through the command interpreter and
// returns when it has ended. Longer than 124 characters is error 5; an
// interpreter that cannot start is error 7 (no memory) or error 5.
void RunCommand(const Text& commandLine);
// Puts back what the program changed and ends it with status 0.
[[noreturn]] void EndProgram();
// Memory ran out somewhere: error 7, reported with memory kept for it.
[[noreturn]] void ReportOutOfMemory();
// Writes the error report where text goes and ends the program with status 1.
// `location` identifies the failing call (the caller's return address).
[[noreturn]] void RaiseError(int number, const void* location);

// Pieces of a text, whose bad arguments end the program.
// The piece of `count` characters from `start` (1-based). A start below 1 or a
// negative count is error 5; a start past the end gives the empty text and a
// count that runs past the end is cut there.
Text PieceOf(const Text& text, int start, int count);
// The first `count` characters; a negative count is error 5.
Text LeftOf(const Text& text, int count);
// The last `count` characters; a negative count is error 5.
Text RightOf(const Text& text, int count);
