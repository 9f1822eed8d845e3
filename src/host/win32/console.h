// The Windows host's ground: the console's handles, what the operator had set
// on it, and the job that every board program runs in. The console calls and
// the board job both stand on it.
#pragma once

#include <windows.h>

namespace win32 {

extern HANDLE input;
extern HANDLE output;
extern bool inputConsole;
extern bool outputConsole;
// False once a wait has run out with no input: the input is not looked at
// again until the next wait, so that a tick costs as few calls as it can.
extern bool inputMayBeWaiting;
// The cursor's place is no longer the one the host last set: a board program
// has run since.
extern bool cursorMoved;

// Notes the console's handles and the operator's modes, cursor and colour,
// makes the job for the board programs and installs the control handler.
void NoteConsole();
// The program's own input mode: no processed input (Ctrl-C is a key), no
// line input, no echo; size changes reported.
DWORD ProgramInputMode();
// The operator's own input mode, for a board program.
void OperatorInputMode();
// Puts the console back as the operator had it: input mode, cursor, colour,
// output mode, title and code pages.
void RestoreConsole();
// The output mode, the title and the input and output code pages back as
// the operator had them, after a board program that may have changed them
// (`chcp 65001` in a batch file, say).
void RestoreWhatABoardChanges();
// The attribute the console had at the start.
WORD OperatorAttribute();
// The cursor's look as the operator had it, shown or hidden.
void ShowCursor(bool visible);
// The job every board program runs in; closing the program ends the job.
HANDLE BoardJob();

}  // namespace win32
