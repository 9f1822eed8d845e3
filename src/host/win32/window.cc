// The Windows host's window onto the console's buffer: the start, the
// window's size and place, the cursor, and the drawing (cells, scrolling of
// the log down the buffer) through the classic console API. Keys are in
// keys.cc, the board job in board.cc; all stand on console.h.
#include "host/win32/window.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/win32/console.h"
#include "host/win32/keys.h"
#include "rules/console_window.h"

namespace win32 {

namespace {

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
void ReadWindow(Host& host) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(host.output, &info)) return;
  host.window = info.srWindow;
  host.buffer = info.dwSize;
  ConsoleView view = ViewOf(info);
  ConsoleView placed =
      PlacedWindow(view, host.cursorMoved ? info.dwCursorPosition.Y : host.cursor.Y);
  if (placed.left == view.left && placed.top == view.top) return;
  SMALL_RECT moved = {static_cast<SHORT>(placed.left), static_cast<SHORT>(placed.top),
                      static_cast<SHORT>(placed.right), static_cast<SHORT>(placed.bottom)};
  if (SetConsoleWindowInfo(host.output, TRUE, &moved)) host.window = moved;
}

COORD At(const Host& host, int row, int column) {
  return COORD{static_cast<SHORT>(host.window.Left + column - 1),
               static_cast<SHORT>(host.window.Top + row - 1)};
}

// The console attribute of a colour number. Colour 7, the starting one, is
// the console's own colours as the operator found them, as SGR 0 is a
// terminal's; every other colour stands on the operator's background, which
// the program never changes, as it never sets a terminal's. The console has
// no blink: 16-31 show as their colour.
WORD Attribute(const Host& host, int colour) {
  WORD found = host.operatorAttribute;
  if (colour == 7) return found;
  return static_cast<WORD>((found & 0xF0) | (colour & 15));
}

// Every row of the visible window but the last moves up one; the new row is
// blank in the operator's colours, as a row the console clears. The log is kept in the buffer above
// the window, as a terminal keeps it in its scrollback: the window moves down one row and the kept
// bottom row moves with it. At the buffer's end the whole buffer above the bottom row moves up
// instead, and its first row is gone.
void ScrollWindow(Host& host) {
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = host.operatorAttribute;
  SHORT right = static_cast<SHORT>(host.buffer.X - 1);
  if (host.window.Bottom + 1 < host.buffer.Y) {
    SMALL_RECT bottom = {0, host.window.Bottom, right, host.window.Bottom};
    ScrollConsoleScreenBufferW(host.output, &bottom, nullptr,
                               COORD{0, static_cast<SHORT>(host.window.Bottom + 1)}, &blank);
    SMALL_RECT moved = {host.window.Left, static_cast<SHORT>(host.window.Top + 1),
                        host.window.Right, static_cast<SHORT>(host.window.Bottom + 1)};
    if (SetConsoleWindowInfo(host.output, TRUE, &moved)) {
      host.window = moved;
      return;
    }
    // The window stayed: the bottom row goes back where it was.
    SMALL_RECT copy = {0, static_cast<SHORT>(host.window.Bottom + 1), right,
                       static_cast<SHORT>(host.window.Bottom + 1)};
    ScrollConsoleScreenBufferW(host.output, &copy, nullptr, COORD{0, host.window.Bottom}, &blank);
  }
  SMALL_RECT rows = {0, 1, right, static_cast<SHORT>(host.window.Bottom - 1)};
  SMALL_RECT clip = {0, 0, right, static_cast<SHORT>(host.window.Bottom - 1)};
  ScrollConsoleScreenBufferW(host.output, &rows, &clip, COORD{0, 0}, &blank);
}

void WriteBytes(const Host& host, std::string_view bytes) {
  DWORD written = 0;
  WriteFile(host.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The cells and their attribute in one call.
void DrawCells(const Host& host, const DrawOp& op) {
  // A tick's few cells, and any run of a row up to 256, need no allocation.
  size_t n = op.bytes.size();
  CHAR_INFO row[256];
  std::vector<CHAR_INFO> wider(n > 256 ? n : 0);
  CHAR_INFO* cells = n > 256 ? wider.data() : row;
  for (size_t i = 0; i < n; ++i) {
    cells[i].Char.UnicodeChar = WideGlyphOf(static_cast<unsigned char>(op.bytes[i]));
    cells[i].Attributes = Attribute(host, op.colour);
  }
  COORD at = At(host, op.row, op.column);
  SMALL_RECT region = {at.X, at.Y, static_cast<SHORT>(at.X + n - 1), at.Y};
  WriteConsoleOutputW(host.output, cells, COORD{static_cast<SHORT>(n), 1}, COORD{0, 0}, &region);
}

// Rows `first` to `last` of the window blank in the operator's attribute.
void BlankRows(const Host& host, int first, int last) {
  DWORD width = static_cast<DWORD>(host.window.Right - host.window.Left + 1);
  for (int row = first; row <= last; ++row) {
    DWORD done = 0;
    COORD at = At(host, row, 1);
    FillConsoleOutputCharacterW(host.output, L' ', width, at, &done);
    FillConsoleOutputAttribute(host.output, host.operatorAttribute, width, at, &done);
  }
}

}  // namespace

HostStartState Start(Host& host) {
  NoteConsole(host);
  if (host.inputConsole) SetConsoleMode(host.input, ProgramInputMode(host));
  HostStartState state;
  state.inputIsTerminal = host.inputConsole;
  state.outputIsTerminal = host.outputConsole;
  return state;
}

bool TerminalSize(Host& host, int* rows, int* columns) {
  if (!host.outputConsole) return false;
  ReadWindow(host);
  *rows = host.window.Bottom - host.window.Top + 1;
  *columns = host.window.Right - host.window.Left + 1;
  return *rows > 0 && *columns > 0;
}

bool CursorReport(Host& host, int* row, int* column) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!host.outputConsole || !GetConsoleScreenBufferInfo(host.output, &info)) return false;
  if (host.cursorMoved) host.cursor = info.dwCursorPosition;
  host.cursorMoved = false;
  *row = host.cursor.Y - info.srWindow.Top + 1;
  *column = host.cursor.X - info.srWindow.Left + 1;
  return true;
}

void Draw(Host& host, const std::vector<DrawOp>& ops) {
  if (!host.outputConsole) {
    std::string bytes;
    for (const DrawOp& op : ops) bytes += op.kind == DrawBell ? std::string_view("\a") : op.bytes;
    WriteBytes(host, bytes);
    return;
  }
  for (const DrawOp& op : ops) {
    switch (op.kind) {
      case DrawChars: DrawCells(host, op); break;
      case DrawLineEnd:
        if (op.scrolls) ScrollWindow(host);
        host.cursor = At(host, op.row, 1);
        break;
      case DrawScroll: ScrollWindow(host); break;
      case DrawCursor:
      case DrawColumn: host.cursor = At(host, op.row, op.column); break;
      case DrawClearRow:
      case DrawRenewRow: BlankRows(host, op.row, op.row); break;
      case DrawRenewLine:
        BlankRows(host, op.row, op.throughBottomRow ? op.windowBottom + 1 : op.windowBottom);
        host.cursor = At(host, op.row, 1);
        break;
      case DrawLift:
        BlankRows(host, op.row, op.row);
        host.cursor = At(host, op.row - 1, 1);
        break;
      case DrawBell: {
        DWORD done = 0;
        WriteConsoleW(host.output, L"\a", 1, &done, nullptr);
        break;
      }
      case DrawTakeOver: ShowCursor(host, false); break;
      case DrawResetModes: break;  // a console keeps no such modes
      case DrawRelease: {
        ConsoleView view;
        view.left = host.window.Left;
        view.right = host.window.Right;
        host.cursor = At(host, op.row, ShownColumn(view, op.column));
        SetConsoleCursorPosition(host.output, host.cursor);
        SetConsoleTextAttribute(host.output, host.operatorAttribute);
        ShowCursor(host, true);
        break;
      }
      case DrawStream: WriteBytes(host, op.bytes); break;
    }
  }
}

}  // namespace win32
