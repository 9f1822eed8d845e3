// The Windows host's state, in one record: the console's handles, what the
// operator had set on the console, the job of the board programs, the
// window onto the buffer and the program's cursor in it, the changes not
// yet taken and the command line's characters. console.cc owns it and
// hands it to the operations of window.cc, keys.cc and board.cc.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

struct Host {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool inputConsole = false;
  bool outputConsole = false;
  // False once a wait has run out with no input: the input is not looked at
  // again until the next wait, so that a tick costs as few calls as it can.
  bool inputMayBeWaiting = true;
  // The cursor's place is no longer the one the host last set: a board
  // program has run since.
  bool cursorMoved = true;
  int changes = 0;  // HostChange bits not yet taken
  // A key held down: the key, and how many of its repeats are still to come.
  std::string repeatedKey;
  int repeats = 0;

  // What the operator had set, put back after each board and at the end.
  DWORD operatorInputMode = 0;
  DWORD operatorOutputMode = 0;
  bool haveOutputMode = false;
  wchar_t operatorTitle[1024] = L"";
  bool haveTitle = false;
  UINT operatorInputCodePage = 0;  // 0: not known
  UINT operatorOutputCodePage = 0;
  CONSOLE_CURSOR_INFO operatorCursor = {25, TRUE};
  WORD operatorAttribute = 0x07;
  // The job every board program runs in; closing the program ends the job.
  HANDLE job = nullptr;

  // The visible window, read again at every take-over of the screen, and the
  // size of the buffer it stands in.
  SMALL_RECT window = {0, 0, 79, 24};
  COORD buffer = {80, 25};
  // Where the program's cursor is, in the buffer. The console's own cursor
  // is hidden while the program draws and is put there only when it is
  // shown: each console call costs round trips, and cells are written at a
  // place of their own.
  COORD cursor = {0, 0};

  // The arguments joined with one blank each, as the program's texts have
  // them (a code page 437 byte for each character) and as the command line
  // had them (the UTF-16 of each character), one for one.
  std::string joinedBytes;
  std::vector<std::wstring> joinedCharacters;
};

}  // namespace win32
