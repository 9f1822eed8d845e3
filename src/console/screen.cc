#include "console/screen.h"

#include <algorithm>
#include <string>

namespace {

// The code page 437 glyphs of the bytes 00h-1Fh, then 7Fh-FFh, sixteen a row.
// clang-format off
const char* const kGlyphs[] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    "⌂", "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä",
    "Å", "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧",
    "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«",
    "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛",
    "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬",
    "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε",
    "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■",
    " ",
};
// clang-format on

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void CursorTo(Screen& s, int row, int column) {
  s.out += "\x1B[";
  AppendNumber(s.out, row);
  s.out += ';';
  AppendNumber(s.out, column);
  s.out += 'H';
}

// Scrolls the window by a line feed on its last row (the region's bottom),
// keeping the column.
void Index(Screen& s) {
  s.out +=
      "\x1B"
      "D";
}

}  // namespace

std::string_view GlyphOf(unsigned char byte, bool utf8) {
  static const char kAscii[] =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
      "abcdefghijklmnopqrstuvwxyz{|}~";
  if (byte >= 0x20 && byte < 0x7F) return std::string_view(kAscii + (byte - 0x20), 1);
  if (!utf8) return byte == 0 ? " " : "?";
  return kGlyphs[byte < 0x20 ? byte : byte - 0x7F + 0x20];
}

std::string ColourSequence(int colour) {
  int fg = colour & 15;
  bool blink = colour >= 16;
  if (fg == 7 && !blink) return "\x1B[0m";
  // PC order: black, blue, green, cyan, red, magenta, brown, grey.
  static const int kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string sgr = "\x1B[0;" + std::to_string((fg >= 8 ? 90 : 30) + kAnsi[fg & 7]);
  return sgr + (blink ? ";5m" : "m");
}

void ScreenLineEnd(Screen& s) {
  s.column = 1;
  s.line.fill(ScreenCell());
  if (!s.terminal) {
    s.out += "\r\n";
    return;
  }
  int last = s.rows - 1;
  if (s.row >= s.rows) {
    // From the bottom row the cursor first goes up to the window's last row.
    s.row = last;
    CursorTo(s, last, 1);
    Index(s);
    return;
  }
  s.out += "\r\n";
  if (s.row < last) ++s.row;
}

// One cell at the cursor on the terminal, in its colour; a cell right of the
// terminal's edge is left out.
void DrawCell(Screen& s, int column, char byte, int colour) {
  if (column > s.terminalColumns) return;
  if (s.shownColour != colour) {
    s.out += ColourSequence(colour);
    s.shownColour = colour;
  }
  s.out += GlyphOf(static_cast<unsigned char>(byte), s.utf8);
}

void ScreenChars(Screen& s, std::string_view chars) {
  for (char c : chars) {
    if (s.column > s.width) ScreenLineEnd(s);
    if (s.terminal) {
      DrawCell(s, s.column, c, s.colour);
    } else {
      s.out += c;
    }
    s.line[s.column - 1] = ScreenCell{c, static_cast<signed char>(s.colour)};
    ++s.column;
  }
}

void ScreenItem(Screen& s, std::string_view item) {
  int n = static_cast<int>(item.size());
  int left = s.width + 1 - s.column;
  if ((n > left || n > 255) && s.column != 1) ScreenLineEnd(s);
  ScreenChars(s, item);
}

void ScreenColumn(Screen& s, int column) {
  s.column = column;
  if (!s.terminal) return;
  s.out += "\x1B[";
  AppendNumber(s.out, column);
  s.out += 'G';
}

void ScreenColour(Screen& s, int colour) { s.colour = colour; }

void ScreenBell(Screen& s) { s.out += '\a'; }

void ScreenPlaceCursor(Screen& s) {
  if (s.terminal) CursorTo(s, s.row, s.column > s.width ? s.width : s.column);
}

void ScreenResetModes(Screen& s) {
  if (s.terminal) s.out += kModeResetSequence;
}

void ScreenRelease(Screen& s, bool atEnd) {
  if (!s.terminal) return;
  if (atEnd) {
    s.out += kModeResetSequence;
    s.out += "\x1B[?6l";
  }
  ScreenPlaceCursor(s);
  s.out += kReleaseSequence;
  s.shownColour = -1;
}

int ScreenRewrappedRows(const Screen& s, int reportedColumn) {
  int width = s.terminalColumns;
  if (width < 1 || reportedColumn == std::min(s.column, width)) return 0;
  if (reportedColumn != (s.column - 1) % width + 1) return 0;
  return (s.column - 1) / width;
}

int ScreenRowsOfRewrappedLine(const Screen& s) {
  int used = s.column - 1;
  for (int column = s.width; column > used; --column)
    if (s.line[column - 1].colour >= 0) used = column;
  return used < 1 || s.terminalColumns < 1 ? 0 : (used - 1) / s.terminalColumns;
}

void ScreenRedrawLine(Screen& s) {
  if (!s.terminal) return;
  int at = 0;  // the terminal's cursor column after the last cell drawn; 0: not known
  for (int column = 1; column <= s.width; ++column) {
    const ScreenCell& cell = s.line[column - 1];
    if (cell.colour < 0 || column > s.terminalColumns) continue;
    if (at != column) {
      s.out += "\x1B[";
      AppendNumber(s.out, column);
      s.out += 'G';
    }
    DrawCell(s, column, cell.byte, cell.colour);
    at = column + 1;
  }
  ScreenPlaceCursor(s);
}

void ScreenTakeOver(Screen& s, TakeOverReason reason) {
  if (!s.terminal) return;
  if (reason == TakeOverAfterChild) s.line.fill(ScreenCell());
  s.out += "\x1B[?25l\x1B[?6l\x1B[1;";
  AppendNumber(s.out, s.rows - 1);
  s.out += 'r';
  s.shownColour = -1;
  // The rest of a rewrapped current line goes; the line is drawn again whole
  // on its first row.
  for (int r = s.row + 1; r <= std::min(s.row + s.wrappedRows, s.rows); ++r) {
    CursorTo(s, r, 1);
    s.out += "\x1B[0m\x1B[2K";
  }
  s.wrappedRows = 0;
  if (s.row >= s.rows) {
    if (reason == TakeOverAfterResize) {
      // The terminal moved the current row down onto the bottom row: that
      // copy goes, and the row is drawn again on the window's last row.
      CursorTo(s, s.rows, 1);
      s.out += "\x1B[0m\x1B[2K";
    }
    s.row = s.rows - 1;
    if (reason == TakeOverAfterChild) s.column = 1;
    ScreenPlaceCursor(s);
    Index(s);
  } else {
    ScreenPlaceCursor(s);
  }
  if (reason == TakeOverAfterResize || reason == TakeOverAfterContinue) ScreenRedrawLine(s);
}
