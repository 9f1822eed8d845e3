// The Windows host's window onto the console's buffer: the start, the
// window's size and place, the cursor, and the drawing (cells, scrolling of
// the log down the buffer) through the classic console API. Keys are in
// keys.cc, the board job in board.cc; all stand on console.h.
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/win32/console.h"
#include "host/win32/keys.h"
#include "rules/console_window.h"

using namespace win32;  // NOLINT(google-build-using-namespace): the host's own ground

namespace {

// The visible window, read again at every take-over of the screen, and the
// size of the buffer it stands in.
SMALL_RECT window = {0, 0, 79, 24};
COORD buffer = {80, 25};
// Where the program's cursor is, in the buffer. The console's own cursor is
// hidden while the program draws and is put there only when it is shown:
// each console call costs round trips, and cells are written at a place of
// their own.
COORD cursor = {0, 0};

ConsoleView ViewOf(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  ConsoleView view;
  view.bufferColumns = info.dwSize.X;
  view.bufferRows = info.dwSize.Y;
  view.left = info.srWindow.Left;
  view.top = info.srWindow.Top;
  view.right = info.srWindow.Right;
  view.bottom = info.srWindow.Bottom;
  return view;
}

// The window as the console has it, moved where it must stand: its left
// edge at column 0 and the cursor's row on a row of the text window. The
// console moves the window itself (it keeps it at the buffer's top when it
// is made lower, it scrolls it sideways to show a cursor); the window is
// moved back rather than any row of the log cleared.
void ReadWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  window = info.srWindow;
  buffer = info.dwSize;
  ConsoleView view = ViewOf(info);
  ConsoleView placed = PlacedWindow(view, cursorMoved ? info.dwCursorPosition.Y : cursor.Y);
  if (placed.left == view.left && placed.top == view.top) return;
  SMALL_RECT moved = {static_cast<SHORT>(placed.left), static_cast<SHORT>(placed.top),
                      static_cast<SHORT>(placed.right), static_cast<SHORT>(placed.bottom)};
  if (SetConsoleWindowInfo(output, TRUE, &moved)) window = moved;
}

COORD At(int row, int column) {
  return COORD{static_cast<SHORT>(window.Left + column - 1),
               static_cast<SHORT>(window.Top + row - 1)};
}

// The console attribute of a colour number. Colour 7, the starting one, is
// the console's own colours as the operator found them, as SGR 0 is a
// terminal's; every other colour stands on the operator's background, which
// the program never changes, as it never sets a terminal's. The console has
// no blink: 16-31 show as their colour.
WORD Attribute(int colour) {
  WORD found = OperatorAttribute();
  if (colour == 7) return found;
  return static_cast<WORD>((found & 0xF0) | (colour & 15));
}

// Every row of the visible window but the last moves up one; the new row is
// blank in the operator's colours, as a row the console clears. The log is kept in the buffer above
// the window, as a terminal keeps it in its scrollback: the window moves down one row and the kept
// bottom row moves with it. At the buffer's end the whole buffer above the bottom row moves up
// instead, and its first row is gone.
void ScrollWindow() {
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = OperatorAttribute();
  SHORT right = static_cast<SHORT>(buffer.X - 1);
  if (window.Bottom + 1 < buffer.Y) {
    SMALL_RECT bottom = {0, window.Bottom, right, window.Bottom};
    ScrollConsoleScreenBufferW(output, &bottom, nullptr,
                               COORD{0, static_cast<SHORT>(window.Bottom + 1)}, &blank);
    SMALL_RECT moved = {window.Left, static_cast<SHORT>(window.Top + 1), window.Right,
                        static_cast<SHORT>(window.Bottom + 1)};
    if (SetConsoleWindowInfo(output, TRUE, &moved)) {
      window = moved;
      return;
    }
    // The window stayed: the bottom row goes back where it was.
    SMALL_RECT copy = {0, static_cast<SHORT>(window.Bottom + 1), right,
                       static_cast<SHORT>(window.Bottom + 1)};
    ScrollConsoleScreenBufferW(output, &copy, nullptr, COORD{0, window.Bottom}, &blank);
  }
  SMALL_RECT rows = {0, 1, right, static_cast<SHORT>(window.Bottom - 1)};
  SMALL_RECT clip = {0, 0, right, static_cast<SHORT>(window.Bottom - 1)};
  ScrollConsoleScreenBufferW(output, &rows, &clip, COORD{0, 0}, &blank);
}

void WriteBytes(const std::string& bytes) {
  DWORD written = 0;
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The cells and their attribute in one call.
void DrawCells(const DrawOp& op) {
  // A tick's few cells, and any run of a row up to 256, need no allocation.
  size_t n = op.bytes.size();
  CHAR_INFO row[256];
  std::vector<CHAR_INFO> wider(n > 256 ? n : 0);
  CHAR_INFO* cells = n > 256 ? wider.data() : row;
  for (size_t i = 0; i < n; ++i) {
    cells[i].Char.UnicodeChar = WideGlyphOf(static_cast<unsigned char>(op.bytes[i]));
    cells[i].Attributes = Attribute(op.colour);
  }
  COORD at = At(op.row, op.column);
  SMALL_RECT region = {at.X, at.Y, static_cast<SHORT>(at.X + n - 1), at.Y};
  WriteConsoleOutputW(output, cells, COORD{static_cast<SHORT>(n), 1}, COORD{0, 0}, &region);
}

// Rows `first` to `last` of the window blank in the operator's attribute.
void BlankRows(int first, int last) {
  DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (int row = first; row <= last; ++row) {
    DWORD done = 0;
    COORD at = At(row, 1);
    FillConsoleOutputCharacterW(output, L' ', width, at, &done);
    FillConsoleOutputAttribute(output, OperatorAttribute(), width, at, &done);
  }
}

}  // namespace

HostStartState HostStart() {
  NoteConsole();
  if (inputConsole) SetConsoleMode(input, ProgramInputMode());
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

bool HostCursorReport(TakeOverReason, int* row, int* column, std::string*) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!outputConsole || !GetConsoleScreenBufferInfo(output, &info)) return false;
  if (cursorMoved) cursor = info.dwCursorPosition;
  cursorMoved = false;
  *row = cursor.Y - info.srWindow.Top + 1;
  *column = cursor.X - info.srWindow.Left + 1;
  return true;
}

// A console never rewraps its rows.
bool HostCountsCursorBeforeScrolling() { return false; }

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
        if (op.scrolls) ScrollWindow();
        cursor = At(op.row, 1);
        break;
      case DrawScroll: ScrollWindow(); break;
      case DrawCursor:
      case DrawColumn: cursor = At(op.row, op.column); break;
      case DrawClearRow:
      case DrawRenewRow: BlankRows(op.row, op.row); break;
      case DrawRenewLine:
        BlankRows(op.row, op.windowBottom);
        cursor = At(op.row, 1);
        break;
      case DrawBell: {
        DWORD done = 0;
        WriteConsoleW(output, L"\a", 1, &done, nullptr);
        break;
      }
      case DrawTakeOver: ShowCursor(false); break;
      case DrawResetModes: break;  // a console keeps no such modes
      case DrawRelease: {
        ConsoleView view;
        view.left = window.Left;
        view.right = window.Right;
        cursor = At(op.row, ShownColumn(view, op.column));
        SetConsoleCursorPosition(output, cursor);
        SetConsoleTextAttribute(output, OperatorAttribute());
        ShowCursor(true);
        break;
      }
      case DrawStream: WriteBytes(op.bytes); break;
    }
  }
}
