// The host on the Windows console: the classic console API for the cells,
// the cursor, scrolling and keys, the local clock, and CreateProcessW with a
// job object for the board program.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <errno.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console/host.h"
#include "console/win32_keys.h"

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool inputConsole = false;
bool outputConsole = false;
DWORD operatorInputMode = 0;
CONSOLE_CURSOR_INFO operatorCursor = {25, TRUE};
WORD operatorAttribute = 0x07;
// Every board program runs in this job; closing the program ends the job.
HANDLE job = nullptr;
int changes = 0;  // HostChange bits not yet taken
// The visible window, read again at every take-over of the screen.
SMALL_RECT window = {0, 0, 79, 24};
// False once a wait has run out with no input: the input is not looked at
// again until the next wait, so that a tick costs as few calls as it can.
bool inputMayBeWaiting = true;

// The program's own input mode: no processed input (Ctrl-C is a key), no
// line input, no echo; size changes reported.
DWORD ProgramInputMode() {
  return ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (operatorInputMode & ENABLE_QUICK_EDIT_MODE);
}

// Puts the console back as the operator had it: input mode, cursor, colour.
void RestoreConsole() {
  if (inputConsole) SetConsoleMode(input, operatorInputMode);
  if (outputConsole) {
    SetConsoleCursorInfo(output, &operatorCursor);
    SetConsoleTextAttribute(output, operatorAttribute);
  }
}

// Ctrl-C and Ctrl-Break never end the program. Closing the window, logging
// off or shutting down put the console back and end the board's job.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  RestoreConsole();
  if (job) TerminateJobObject(job, 1);
  return FALSE;
}

void ReadWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info)) window = info.srWindow;
}

COORD At(int row, int column) {
  return COORD{static_cast<SHORT>(window.Left + column - 1),
               static_cast<SHORT>(window.Top + row - 1)};
}

// The PC attribute of a colour number on black. The console has no blink:
// 16-31 show as their colour.
WORD Attribute(int colour) { return static_cast<WORD>(colour & 15); }

// Every row of the visible window but the last moves up one; the new row is
// blank in `colour`.
void ScrollWindow(int colour) {
  SMALL_RECT rows = {window.Left, static_cast<SHORT>(window.Top + 1), window.Right,
                     static_cast<SHORT>(window.Bottom - 1)};
  SMALL_RECT clip = {window.Left, window.Top, window.Right, static_cast<SHORT>(window.Bottom - 1)};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = Attribute(colour);
  ScrollConsoleScreenBufferW(output, &rows, &clip, COORD{window.Left, window.Top}, &blank);
}

void Cursor(int row, int column) { SetConsoleCursorPosition(output, At(row, column)); }

void ShowCursor(bool visible) {
  CONSOLE_CURSOR_INFO info = operatorCursor;
  info.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output, &info);
}

void WriteBytes(const std::string& bytes) {
  DWORD written = 0;
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void DrawCells(const DrawOp& op) {
  std::wstring cells;
  for (char c : op.bytes) cells += WideGlyphOf(static_cast<unsigned char>(c));
  DWORD done = 0;
  COORD at = At(op.row, op.column);
  WriteConsoleOutputCharacterW(output, cells.data(), static_cast<DWORD>(cells.size()), at, &done);
  FillConsoleOutputAttribute(output, Attribute(op.colour), static_cast<DWORD>(cells.size()), at,
                             &done);
}

std::wstring Wide(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

HostStartState HostStart() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  inputConsole = GetConsoleMode(input, &operatorInputMode) != 0;
  outputConsole = GetConsoleMode(output, &mode) != 0;
  if (inputConsole) SetConsoleMode(input, ProgramInputMode());
  if (outputConsole) {
    GetConsoleCursorInfo(output, &operatorCursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) operatorAttribute = info.wAttributes;
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
  job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  HostStartState state;
  state.inputIsTerminal = inputConsole;
  state.outputIsTerminal = outputConsole;
  return state;
}

bool HostTerminalSize(int* rows, int* columns) {
  if (!outputConsole) return false;
  ReadWindow();
  *rows = window.Bottom - window.Top + 1;
  *columns = window.Right - window.Left + 1;
  return *rows > 0 && *columns > 0;
}

bool HostCursorReport(int* row, int* column, std::string*) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!outputConsole || !GetConsoleScreenBufferInfo(output, &info)) return false;
  *row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  *column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  return true;
}

int HostTakeChanges() {
  int taken = changes;
  changes = 0;
  return taken;
}

void HostDraw(const std::vector<DrawOp>& ops) {
  if (!outputConsole) {
    std::string bytes;
    for (const DrawOp& op : ops) bytes += op.kind == DrawBell ? std::string("\a") : op.bytes;
    WriteBytes(bytes);
    return;
  }
  for (const DrawOp& op : ops) {
    switch (op.kind) {
      case DrawChars: DrawCells(op); break;
      case DrawLineEnd:
        if (op.scrolls) ScrollWindow(op.colour);
        Cursor(op.row, 1);
        break;
      case DrawScroll: ScrollWindow(op.colour); break;
      case DrawCursor:
      case DrawColumn: Cursor(op.row, op.column); break;
      case DrawClearRow: {
        DWORD done = 0;
        COORD at = At(op.row, 1);
        DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
        FillConsoleOutputCharacterW(output, L' ', width, at, &done);
        FillConsoleOutputAttribute(output, operatorAttribute, width, at, &done);
        break;
      }
      case DrawBell: {
        DWORD done = 0;
        WriteConsoleW(output, L"\a", 1, &done, nullptr);
        break;
      }
      case DrawTakeOver: ShowCursor(false); break;
      case DrawResetModes: break;  // a console keeps no such modes
      case DrawRelease:
        Cursor(op.row, op.column);
        SetConsoleTextAttribute(output, operatorAttribute);
        ShowCursor(true);
        break;
      case DrawStream: WriteBytes(op.bytes); break;
    }
  }
}

HostInput HostReadInput(std::string* into) {
  if (!inputMayBeWaiting) return HostInputNone;
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(input, &waiting)) return HostInputEnd;
  if (waiting == 0) {
    inputMayBeWaiting = false;
    return HostInputNone;
  }
  INPUT_RECORD records[64];
  DWORD got = 0;
  if (!ReadConsoleInputW(input, records, 64, &got)) return HostInputEnd;
  bool any = false;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) changes |= HostChangeSize;
    if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
    std::string key = KeyOfEvent(r.Event.KeyEvent);
    if (key.empty()) continue;
    // Each key framed by its length: the console decodes nothing itself.
    for (WORD n = 0; n < std::max<WORD>(r.Event.KeyEvent.wRepeatCount, 1); ++n) {
      into->push_back(static_cast<char>(key.size()));
      into->append(key);
    }
    any = true;
  }
  return any ? HostInputData : HostInputNone;
}

DecodedKey HostDecodeKey(const std::string& framed, bool) {
  if (framed.empty()) return DecodedKey{};
  size_t length = static_cast<unsigned char>(framed[0]);
  if (framed.size() < length + 1) return DecodedKey{KeyPartial, 0, {}};
  return DecodedKey{KeyComplete, length + 1, framed.substr(1, length)};
}

int HostReadByte() {
  unsigned char one = 0;
  DWORD got = 0;
  if (!ReadFile(input, &one, 1, &got, nullptr) || got == 0) return -1;
  return one;
}

void HostWaitInput(int64_t nanoseconds) {
  DWORD ms = nanoseconds < 0 ? INFINITE : static_cast<DWORD>((nanoseconds + 999999) / 1000000);
  if (inputConsole)
    inputMayBeWaiting = WaitForSingleObject(input, ms) != WAIT_TIMEOUT;
  else if (ms != INFINITE)
    Sleep(ms);
}

void HostWaitInputToNextSecond() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  HostWaitInput((1000 - now.wMilliseconds) * 1000000LL);
}

void HostPauseAndDiscardInput(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
  if (inputConsole) FlushConsoleInputBuffer(input);
  inputMayBeWaiting = true;
}

HostTime HostClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  HostTime t;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond > 59 ? 59 : now.wSecond;
  t.nanosecond = now.wMilliseconds * 1000000L;
  return t;
}

int64_t HostMonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  // COMSPEC as Windows looks it up, without regard to case; without it the
  // system's own cmd.exe.
  char value[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableA("COMSPEC", value, sizeof value);
  std::string interpreter;
  if (n > 0 && n < sizeof value) {
    interpreter = value;
  } else {
    char system[MAX_PATH];
    UINT m = GetSystemDirectoryA(system, MAX_PATH);
    interpreter = std::string(system, m > 0 && m < MAX_PATH ? m : 0) + "\\cmd.exe";
  }
  return {interpreter, "/C", commandLine};
}

int HostRunChild(const std::vector<std::string>& arguments) {
  // "interpreter" /C NAME, the name unchanged.
  std::wstring application = Wide(arguments[0]);
  std::wstring line = L"\"" + application + L"\" " + Wide(arguments[1]) + L" " + Wide(arguments[2]);
  if (inputConsole) SetConsoleMode(input, operatorInputMode);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  int failure = 0;
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    DWORD error = GetLastError();
    failure = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? ENOMEM : ENOENT;
  } else {
    if (job) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (inputConsole) SetConsoleMode(input, ProgramInputMode());
  inputMayBeWaiting = true;
  return failure;
}

void HostEnd() {
  RestoreConsole();
  std::exit(0);
}
