/*
 * Saves the console's state once, in NoteConsole, and puts it back from those saved values after a
 * board program, at the program's end and when the window closes. NoteConsole has to come first,
 * since the restoring functions skip whatever its flags and nonzero code pages do not mark as
 * known. RestoreConsole covers everything, while RestoreWhatABoardChanges leaves out input mode,
 * cursor and colour. The handles and flags are shared with the key, drawing and board code.
 */
#include "host/win32/console.h"

#include <cstdlib>

#include "host/host.h"

namespace win32 {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool inputConsole = false;
bool outputConsole = false;
bool inputMayBeWaiting = true;
// True at first, so that HostCursorReport takes its first position from the console.
bool cursorMoved = true;

namespace {

DWORD operatorInputMode = 0;
DWORD operatorOutputMode = 0;
bool haveOutputMode = false;
wchar_t operatorTitle[1024] = L"";
bool haveTitle = false;
UINT operatorInputCodePage = 0;  // 0: not known
UINT operatorOutputCodePage = 0;
CONSOLE_CURSOR_INFO operatorCursor = {25, TRUE};
WORD operatorAttribute = 0x07;
HANDLE job = nullptr;

// Ctrl-C and Ctrl-Break never end the program. Closing the window, logging
// off or shutting down put the console back and end the board's job.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  RestoreConsole();
  if (job) TerminateJobObject(job, 1);
  // FALSE hands the event on to the default handler, which ends the process.
  return FALSE;
}

}  // namespace

void NoteConsole() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, which is how redirection is noticed.
  inputConsole = GetConsoleMode(input, &operatorInputMode) != 0;
  outputConsole = GetConsoleMode(output, &mode) != 0;
  if (outputConsole) {
    operatorOutputMode = mode;
    haveOutputMode = true;
    // An empty title is a title too: it is told from a failure by the error.
    SetLastError(ERROR_SUCCESS);
    haveTitle = GetConsoleTitleW(operatorTitle, 1024) > 0 || GetLastError() == ERROR_SUCCESS;
    GetConsoleCursorInfo(output, &operatorCursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) operatorAttribute = info.wAttributes;
  }
  operatorInputCodePage = GetConsoleCP();
  operatorOutputCodePage = GetConsoleOutputCP();
  SetConsoleCtrlHandler(OnControl, TRUE);
  job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // Windows ends the board programs with the last job handle, even if OnControl never ran.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
}

DWORD ProgramInputMode() {
  // Quick edit stays as the operator chose; the console heeds that bit only along with
  // ENABLE_EXTENDED_FLAGS.
  return ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (operatorInputMode & ENABLE_QUICK_EDIT_MODE);
}

void OperatorInputMode() {
  if (inputConsole) SetConsoleMode(input, operatorInputMode);
}

void RestoreConsole() {
  OperatorInputMode();
  if (outputConsole) {
    SetConsoleCursorInfo(output, &operatorCursor);
    SetConsoleTextAttribute(output, operatorAttribute);
  }
  RestoreWhatABoardChanges();
}

void RestoreWhatABoardChanges() {
  // Comes before the outputConsole test, so code pages are restored even with output redirected.
  if (operatorInputCodePage != 0 && GetConsoleCP() != operatorInputCodePage)
    SetConsoleCP(operatorInputCodePage);
  if (operatorOutputCodePage != 0 && GetConsoleOutputCP() != operatorOutputCodePage)
    SetConsoleOutputCP(operatorOutputCodePage);
  if (!outputConsole) return;
  DWORD mode = 0;
  if (haveOutputMode && GetConsoleMode(output, &mode) && mode != operatorOutputMode)
    SetConsoleMode(output, operatorOutputMode);
  if (haveTitle) SetConsoleTitleW(operatorTitle);
}

WORD OperatorAttribute() { return operatorAttribute; }

void ShowCursor(bool visible) {
  // Starting from the operator's record keeps the cursor's size.
  CONSOLE_CURSOR_INFO info = operatorCursor;
  info.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output, &info);
}

HANDLE BoardJob() { return job; }

}  // namespace win32

using namespace win32;  // NOLINT(google-build-using-namespace): the host's own ground

HostTime HostClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  HostTime t;
  // A leap second counts as 59: 23:59:60 gives 86399, keeping the result below 86400.
  t.secondOfDay = (now.wHour * 60 + now.wMinute) * 60 + (now.wSecond > 59 ? 59 : now.wSecond);
  t.nanosecond = now.wMilliseconds * 1000000L;
  return t;
}

int64_t HostMonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

void HostEnd(int status) {
  RestoreConsole();
  std::exit(status);
}
