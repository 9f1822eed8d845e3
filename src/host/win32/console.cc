/*
 * Keeps the one host record and ties the host contract to it: each Host function passes that
 * record to an operation here or in the sibling modules. HostStart reaches NoteConsole, which
 * saves the operator's settings that the restore functions later write back. Before that the
 * record's defaults make a restore do nothing, so HostEnd may come first. The control handler
 * takes no context argument, which is why the record is a file-level object.
 */
#include "host/win32/console.h"

#include <cstdlib>

#include "host/host.h"
#include "host/win32/board.h"
#include "host/win32/keys.h"
#include "host/win32/window.h"

namespace win32 {

namespace {

// The one record of the host's state, handed to the operations of every
// file of the host.
Host hostState;

// Ctrl-C and Ctrl-Break never end the program. Closing the window, logging
// off or shutting down put the console back and end the board's job.
BOOL WINAPI OnControl(DWORD event) {
  // TRUE marks the event as handled, so the default handler, which would end the process, is not
  // reached.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  RestoreConsole(hostState);
  if (hostState.job) TerminateJobObject(hostState.job, 1);
  return FALSE;
}

}  // namespace

void NoteConsole(Host& host) {
  host.input = GetStdHandle(STD_INPUT_HANDLE);
  host.output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so its result also tells a console from a
  // file or pipe.
  host.inputConsole = GetConsoleMode(host.input, &host.operatorInputMode) != 0;
  host.outputConsole = GetConsoleMode(host.output, &mode) != 0;
  if (host.outputConsole) {
    host.operatorOutputMode = mode;
    host.haveOutputMode = true;
    // An empty title is a title too: it is told from a failure by the error.
    SetLastError(ERROR_SUCCESS);
    host.haveTitle =
        GetConsoleTitleW(host.operatorTitle, 1024) > 0 || GetLastError() == ERROR_SUCCESS;
    GetConsoleCursorInfo(host.output, &host.operatorCursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(host.output, &info)) host.operatorAttribute = info.wAttributes;
  }
  host.operatorInputCodePage = GetConsoleCP();
  host.operatorOutputCodePage = GetConsoleOutputCP();
  SetConsoleCtrlHandler(OnControl, TRUE);
  host.job = CreateJobObjectW(nullptr, nullptr);
  if (host.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // The system closes the job's handle when this process ends, however it ends, and that kills
    // the boards still in the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(host.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
}

DWORD ProgramInputMode(const Host& host) {
  // Without ENABLE_EXTENDED_FLAGS the console ignores the quick edit bit, which is carried over
  // from the operator's mode.
  return ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
         (host.operatorInputMode & ENABLE_QUICK_EDIT_MODE);
}

void OperatorInputMode(const Host& host) {
  if (host.inputConsole) SetConsoleMode(host.input, host.operatorInputMode);
}

void RestoreConsole(const Host& host) {
  OperatorInputMode(host);
  if (host.outputConsole) {
    SetConsoleCursorInfo(host.output, &host.operatorCursor);
    SetConsoleTextAttribute(host.output, host.operatorAttribute);
  }
  RestoreWhatABoardChanges(host);
}

// The code pages come before the output check because they belong to the console, and need
// restoring even when output is redirected.
void RestoreWhatABoardChanges(const Host& host) {
  if (host.operatorInputCodePage != 0 && GetConsoleCP() != host.operatorInputCodePage)
    SetConsoleCP(host.operatorInputCodePage);
  if (host.operatorOutputCodePage != 0 && GetConsoleOutputCP() != host.operatorOutputCodePage)
    SetConsoleOutputCP(host.operatorOutputCodePage);
  if (!host.outputConsole) return;
  DWORD mode = 0;
  if (host.haveOutputMode && GetConsoleMode(host.output, &mode) && mode != host.operatorOutputMode)
    SetConsoleMode(host.output, host.operatorOutputMode);
  if (host.haveTitle) SetConsoleTitleW(host.operatorTitle);
}

void ShowCursor(const Host& host, bool visible) {
  // Starting from the operator's record keeps the cursor's size; only the visibility differs.
  CONSOLE_CURSOR_INFO info = host.operatorCursor;
  info.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(host.output, &info);
}

}  // namespace win32

using namespace win32;  // NOLINT(google-build-using-namespace): the host's own ground

HostTime HostClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  HostTime t;
  // 23:59:58 gives 86398; a leap second, 60, counts as 59, so the result never passes 86399.
  t.secondOfDay = (now.wHour * 60 + now.wMinute) * 60 + (now.wSecond > 59 ? 59 : now.wSecond);
  t.nanosecond = now.wMilliseconds * 1000000L;
  return t;
}

int64_t HostMonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

void HostEnd(int status) {
  RestoreConsole(hostState);
  std::exit(status);
}

// The host contract, on the one record of the host's state.

std::vector<std::string> HostArguments(int, char**) { return Arguments(hostState); }

HostStartState HostStart() { return Start(hostState); }

bool HostTerminalSize(int* rows, int* columns) { return TerminalSize(hostState, rows, columns); }

bool HostCursorReport(TakeOverReason, int, int* row, int* column) {
  return CursorReport(hostState, row, column);
}

int HostTakeChanges() { return TakeChanges(hostState); }

void HostDraw(const std::vector<DrawOp>& ops) { Draw(hostState, ops); }

HostKey HostReadKey(std::string* key) { return ReadKey(hostState, key); }

// At 250 ms into a second the wait is at most 750 ms.
void HostWaitKeyOrNextSecond() { WaitInputToNextSecond(hostState); }

// -1 waits without limit on a console; with redirected input WaitInput returns at once, and the
// read itself blocks.
void HostWaitKey() { WaitInput(hostState, -1); }

void HostPauseAndDiscardInput(int milliseconds) { PauseAndDiscardInput(hostState, milliseconds); }

HostRun HostRunChild(const std::vector<std::string>& arguments) {
  return RunChild(hostState, arguments);
}
