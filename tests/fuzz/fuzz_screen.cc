// The screen model, given any sequence of WriteText, WriteLine, MoveToColumn,
// SetForeground and Beep at any terminal size. After every step the cursor
// stays within the text window; the bytes hold no control byte but those of
// the model's own sequences, line ends and one bell per Beep; the bottom row
// is never addressed, and a terminal fed the bytes keeps what it showed there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/ansi.h"
#include "rules/screen.h"
#include "vterm_screen.h"

namespace {

// Checks the bytes the model wrote; returns the number of bells.
int CheckBytes(const std::string& out, int rows) {
  int bells = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == '\a') {
      ++bells;
      continue;
    }
    if (c == 0x1B) {
      if (i + 1 >= out.size()) std::abort();
      char kind = out[i + 1];
      if (kind == '7' || kind == '8' || kind == 'D') {
        ++i;
        continue;
      }
      if (kind != '[') std::abort();
      size_t end = i + 2;
      while (end < out.size() &&
             ((out[end] >= '0' && out[end] <= '9') || out[end] == ';' || out[end] == '?'))
        ++end;
      if (end >= out.size()) std::abort();
      std::string params = out.substr(i + 2, end - i - 2);
      char final = out[end];
      if (final == 'H' || final == 'r') {
        int row = std::atoi(params.c_str());
        // A cursor move or a region never reaches the bottom row.
        if (row >= rows && !(final == 'r' && params.empty())) std::abort();
        if (final == 'r') {
          size_t semi = params.find(';');
          if (semi != std::string::npos && std::atoi(params.c_str() + semi + 1) != rows - 1)
            std::abort();
        }
      }
      i = end;
      continue;
    }
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  return bells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Screen s;
  s.terminal = true;
  bool utf8 = data[0] & 1;
  AnsiPen pen;
  s.rows = 2 + data[1] % 60;
  s.terminalColumns = 1 + data[2] % 140;
  s.row = 1 + data[3] % s.rows;
  s.column = 1;
  TerminalScreen terminal(s.rows, s.terminalColumns);
  terminal.Feed("\x1B[" + std::to_string(s.rows) + ";1Hbottom\x1B[" + std::to_string(s.row) +
                ";1H");
  const std::string bottom = terminal.Row(s.rows);
  ScreenTakeOver(s, TakeOverStart);
  int beeps = 0, bells = 0;
  for (size_t i = 4; i < size;) {
    unsigned char op = data[i++];
    size_t n = std::min<size_t>(op >> 3, size - i);
    std::string text(reinterpret_cast<const char*>(data + i), n);
    switch (op & 7) {
      case 0:
      case 1:
        ScreenItem(s, text);
        i += n;
        break;
      case 2:
        ScreenItem(s, text);
        ScreenLineEnd(s);
        i += n;
        break;
      case 3: ScreenColumn(s, 1 + (op >> 3) % 80); break;
      case 4: ScreenColour(s, (op >> 3) % 32); break;
      case 5:
        ScreenBell(s);
        ++beeps;
        break;
      default: ScreenItem(s, std::string(op >> 3, ' ')); break;
    }
    if (s.row < 1 || s.row > s.rows - 1 || s.column < 1 || s.column > s.width + 1) std::abort();
    std::string bytes;
    AppendAnsiBytes(bytes, s.ops, utf8, pen);
    s.ops.clear();
    bells += CheckBytes(bytes, s.rows);
    terminal.Feed(bytes);
  }
  ScreenRelease(s, true);
  std::string end;
  AppendAnsiBytes(end, s.ops, utf8, pen);
  terminal.Feed(end);
  if (bells != beeps) std::abort();
  if (terminal.Row(s.rows) != bottom) std::abort();
  if (terminal.CursorRow() >= s.rows) std::abort();
  return 0;
}
