// The Windows host's ground: noting the console's handles and what the
// operator had set on it, making the job that every board program runs in,
// and putting the console back. It owns the host's state (state.h) and
// realises the host contract on it with the operations of window.cc,
// keys.cc and board.cc.
#pragma once

#include <windows.h>

#include "host/win32/state.h"

namespace win32 {

// Notes the console's handles and the operator's modes, cursor and colour,
// makes the job for the board programs and installs the control handler.
void NoteConsole(Host& host);
// The program's own input mode: no processed input (Ctrl-C is a key), no
// line input, no echo; size changes reported.
DWORD ProgramInputMode(const Host& host);
// The operator's own input mode, for a board program.
void OperatorInputMode(const Host& host);
// Puts the console back as the operator had it: input mode, cursor, colour,
// output mode, title and code pages.
void RestoreConsole(const Host& host);
// The output mode, the title and the input and output code pages back as
// the operator had them, after a board program that may have changed them
// (`chcp 65001` in a batch file, say).
void RestoreWhatABoardChanges(const Host& host);
// The cursor's look as the operator had it, shown or hidden.
void ShowCursor(const Host& host, bool visible);

}  // namespace win32
