#include "rules/screen.h"

#include <algorithm>
#include <cstring>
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

[[gnu::always_inline]] inline void Add(Screen& s, DrawKind kind, int row = 0, int column = 0) {
  // Every step but these may move the terminal's cursor off its parking.
  if (kind != DrawBell && kind != DrawResetModes) s.parked = false;
  // Steps that leave the cursor on a row made anew, or a new one.
  bool renews =
      kind == DrawScroll || kind == DrawRenewLine || (kind == DrawRenewRow && row == s.row);
  if (renews || kind == DrawLineEnd) s.shownTo = 0;
  // A line end that does not scroll goes to a row that may hold anything.
  if (renews || kind == DrawLineEnd) s.rowBlank = renews;
  DrawOp& op = s.ops.emplace_back();
  op.kind = kind;
  op.row = row;
  op.column = column;
}

void CursorTo(Screen& s, int row, int column) { Add(s, DrawCursor, row, column); }

void TakeOverStep(Screen& s) {
  Add(s, DrawTakeOver);
  s.ops.back().windowBottom = s.rows - 1;
}

void RenewLineStep(Screen& s) {
  Add(s, DrawRenewLine, s.row);
  s.ops.back().windowBottom = s.rows - 1;
}

// Bytes of the plain stream, joined to the step before when it is one too
// and has room.
void Stream(Screen& s, std::string_view bytes) {
  while (!bytes.empty()) {
    if (s.ops.empty() || s.ops.back().kind != DrawStream || s.ops.back().bytes.room() == 0)
      Add(s, DrawStream);
    size_t n = std::min(bytes.size(), s.ops.back().bytes.room());
    s.ops.back().bytes.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

// The last column drawn in on the current line. On a host that parks, a
// terminal narrower than the line keeps its last column empty while the
// line may stand parked: VTE, after it has rewrapped a row that filled its
// width, puts a cursor that stood at the row's start at its end at the next
// narrowing, so the row would be drawn again a row low and the old one left
// as a copy. A line that is left is drawn to the edge (DrawLastColumn).
int Edge(const Screen& s) {
  return s.parks && s.terminalColumns < s.width && s.terminalColumns > 1 ? s.terminalColumns - 1
                                                                         : s.terminalColumns;
}

// Whether blanks that end in `column` reach the end of the current line:
// they end in its last column shown, or the one before it, and every cell
// shown right of them is blank or not the program's.
[[gnu::always_inline]] inline bool ReachesLineEnd(const Screen& s, int column) {
  int last = std::min(s.width, s.terminalColumns);
  if (column < last - 1) return false;
  for (int c = column + 1; c <= last; ++c)
    if (s.line.colours[c - 1] >= 0 && s.line.bytes[c - 1] != ' ') return false;
  return true;
}

// Whether the bytes are blanks alone: compared at once with a row of them.
bool AllBlank(std::string_view bytes) {
  static constexpr char kBlankRow[DrawBytes::kRoom + 1] =
      "                                                                                ";
  return bytes.size() <= DrawBytes::kRoom &&
         std::memcmp(bytes.data(), kBlankRow, bytes.size()) == 0;
}

// Cells from `column` on, in one colour, on the current row; what lies right
// of the terminal's edge is left out. Cells that follow each other make one
// step.
[[gnu::always_inline]] inline void DrawCells(Screen& s, int column, std::string_view cells,
                                             int colour, int edge) {
  int shown = std::min(static_cast<int>(cells.size()), edge - column + 1);
  if (shown <= 0) return;
  cells = cells.substr(0, static_cast<size_t>(shown));
  DrawOp* op = s.ops.empty() ? nullptr : &s.ops.back();
  if (op && op->kind == DrawColumn && op->row == s.row && op->column == column) {
    op->kind = DrawChars;
    op->inPlace = true;
    op->colour = colour;
  } else if (!op || op->kind != DrawChars || op->row != s.row || op->colour != colour ||
             op->column + static_cast<int>(op->bytes.size()) != column) {
    Add(s, DrawChars, s.row, column);
    op = &s.ops.back();
    op->colour = colour;
  }
  op->bytes.append(cells);
  op->toLineEnd =
      cells.back() == ' ' && ReachesLineEnd(s, column + shown - 1) && AllBlank(op->bytes);
  op->rowBlankRight = s.rowBlank;
  // Blanks that reach the line's end are an erase of the row's rest; every
  // other step is written as characters, its blanks too.
  if (op->toLineEnd)
    s.shownTo = std::min(s.shownTo, op->column - 1);
  else
    s.shownTo = std::max(s.shownTo, op->column + static_cast<int>(op->bytes.size()) - 1);
  // A cell in a narrow terminal's last column leaves its cursor waiting to
  // wrap, where a terminal that rewraps counts it one column further: the
  // cursor is put back on that column, so that after a change of width it
  // is found where the row's cells end.
  if (column + shown - 1 == s.terminalColumns && s.terminalColumns < s.width)
    Add(s, DrawColumn, s.row, s.terminalColumns);
}

// Draws the program's cells of the current row again on a row made anew,
// from the right, up to column `edge`: a terminal narrower by now than the
// program knows puts every cell right of its edge in its last column, where
// the cell that belongs there, blank or not, is then the last written.
// Blanks right of the last character need no drawing on a new row. The
// cursor is put back along the row.
void RedrawOnNewRow(Screen& s, int edge) {
  int last = std::min(s.width, edge);
  while (last >= 1 && (s.line.colours[last - 1] < 0 || s.line.bytes[last - 1] == ' ')) --last;
  for (int column = last; column >= 1; --column) {
    int colour = s.line.colours[column - 1];
    if (colour < 0) continue;
    Add(s, DrawColumn, s.row, column);
    DrawCells(s, column, std::string_view(&s.line.bytes[column - 1], 1), colour, Edge(s));
  }
  Add(s, DrawColumn, s.row, s.column > s.width ? s.width : s.column);
}

// Before the cursor leaves a line on a terminal narrower than it, the cell
// in the terminal's last column, left empty while the line was current, is
// drawn: the line shows whole to the terminal's edge. A blank there needs
// no drawing on a row that is known blank.
void DrawLastColumn(Screen& s) {
  int last = s.terminalColumns;
  if (Edge(s) >= last || last > s.width) return;
  int colour = s.line.colours[last - 1];
  const char& byte = s.line.bytes[last - 1];
  if (colour < 0 || (byte == ' ' && s.rowBlank)) return;
  Add(s, DrawColumn, s.row, last);
  DrawCells(s, last, std::string_view(&byte, 1), colour, last);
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

void ScreenLineEnd(Screen& s) {
  if (!s.terminal) {
    s.column = 1;
    s.line.Clear();
    Stream(s, "\r\n");
    return;
  }
  // Through a change of size, and until the size has stood still, a line
  // is made anew on its first row before the cursor leaves it: the terminal
  // may have taken a new width before the line's bytes came, or split the
  // line under the program's feet while it stood parked. A cell of the
  // line's rest in the last column, the rest on the rows below, or the
  // first row's flag of going on in the next would otherwise stay, the last
  // two to be joined to the next line. Otherwise the line stands as it was
  // drawn, once, left to right, and nothing else on the screen is touched.
  bool renew = s.parks && s.holdsTerminal && s.row < s.rows && s.line.colours[0] >= 0 &&
               (s.sizeChanging || s.lineResized);
  if (renew) {
    RenewLineStep(s);
    RedrawOnNewRow(s, s.terminalColumns);  // a line that is left is not parked again
  } else if (s.holdsTerminal) {
    DrawLastColumn(s);
  }
  s.lineResized = false;
  s.column = 1;
  std::move(s.recent.begin() + 1, s.recent.end(), s.recent.begin());
  s.recent.back() = s.line;
  s.line.Clear();
  int last = s.rows - 1;
  if (s.row >= s.rows) {
    // From the bottom row the cursor first goes up to the window's last row.
    s.row = last;
    CursorTo(s, last, 1);
    Add(s, DrawScroll, last, 1);
    s.ops.back().colour = s.colour;
    return;
  }
  bool scrolls = s.row >= last;
  if (!scrolls) ++s.row;
  Add(s, DrawLineEnd, s.row, 1);
  s.ops.back().scrolls = scrolls;
  s.rowBlank = scrolls;
  s.ops.back().colour = s.colour;
}

namespace {

// The characters at the cursor, wrapping at the line's end: what
// ScreenChars does, made part of each of its two callers.
[[gnu::always_inline]] inline void PutChars(Screen& s, std::string_view chars) {
  while (!chars.empty()) {
    if (s.column > s.width) ScreenLineEnd(s);
    // The part that fits on the rest of the row.
    size_t n = std::min(chars.size(), static_cast<size_t>(s.width + 1 - s.column));
    std::string_view part = chars.substr(0, n);
    if (s.terminal)
      // Cells short of the terminal's last column are shown whatever the
      // edge: it is worked out only for those that reach it.
      DrawCells(s, s.column, part, s.colour,
                s.column + static_cast<int>(n) <= s.terminalColumns ? s.terminalColumns : Edge(s));
    else
      Stream(s, part);
    CopyBytes(s.line.bytes.data() + (s.column - 1), part.data(), n);
    FillBytes(s.line.colours.data() + (s.column - 1), static_cast<signed char>(s.colour), n);
    s.column += static_cast<int>(n);
    chars.remove_prefix(n);
  }
}

}  // namespace

void ScreenChars(Screen& s, std::string_view chars) { PutChars(s, chars); }

void ScreenItem(Screen& s, std::string_view item) {
  int n = static_cast<int>(item.size());
  int left = s.width + 1 - s.column;
  if ((n > left || n > 255) && s.column != 1) ScreenLineEnd(s);
  PutChars(s, item);
}

void ScreenColumn(Screen& s, int column) {
  s.column = column;
  if (s.terminal) Add(s, DrawColumn, s.row, column);
}

void ScreenColour(Screen& s, int colour) { s.colour = colour; }

void ScreenBell(Screen& s) { Add(s, DrawBell); }

void ScreenPlaceCursor(Screen& s) {
  if (s.terminal) CursorTo(s, s.row, s.column > s.width ? s.width : s.column);
}

void ScreenResetModes(Screen& s) {
  if (s.terminal) Add(s, DrawResetModes);
}

void ScreenPark(Screen& s) {
  if (!s.terminal || !s.parks || !s.holdsTerminal || s.parked || s.ops.empty()) return;
  s.ops.back().thenParks = true;
  s.parked = true;
}

void ScreenRelease(Screen& s, bool atEnd) {
  if (!s.terminal) return;
  s.holdsTerminal = false;
  if (atEnd) Add(s, DrawResetModes);
  Add(s, DrawRelease, s.row, s.column > s.width ? s.width : s.column);
  s.ops.back().atEnd = atEnd;
}

int ScreenRewrappedRows(const Screen& s, int reportedColumn) {
  int width = s.terminalColumns;
  // Where the terminal had its cursor: on a narrower terminal never right of
  // its last column, so a line already cut there is split from its edge, not
  // from the model's end; at the full width the model's own column.
  int cursor =
      s.drawnColumns >= s.width ? s.column : std::min(s.column, std::max(s.drawnColumns, 1));
  if (width < 1 || reportedColumn == std::min(cursor, width)) return 0;
  if (reportedColumn != (cursor - 1) % width + 1) return 0;
  return (cursor - 1) / width;
}

int ScreenRowsOfRewrappedLine(const Screen& s) {
  int used = s.column - 1;
  for (int column = s.width; column > used; --column)
    if (s.line.colours[column - 1] >= 0) used = column;
  if (s.drawnColumns < s.width)
    used = std::min(used, std::max(s.drawnColumns, 1));  // the row held no more
  return used < 1 || s.terminalColumns < 1 ? 0 : (used - 1) / s.terminalColumns;
}

int ScreenRowsBelowParkedLine(const Screen& s) {
  if (s.shownTo < 1 || s.terminalColumns < 1) return 0;
  return (s.shownTo - 1) / s.terminalColumns;
}

int ScreenFirstRowOfParkedLine(const Screen& s, int reportedRow) {
  int rest = ScreenRowsBelowParkedLine(s);
  return rest > 0 && reportedRow >= s.rows ? std::max(1, s.rows - rest) : reportedRow;
}

int RowOfLineMovedUp(int answeredRow, int rowsBelow, int rows) {
  return rowsBelow > 0 && answeredRow + rowsBelow > rows ? std::max(1, rows - rowsBelow)
                                                         : answeredRow;
}

void ScreenRedrawLine(Screen& s) {
  if (!s.terminal) return;
  int at = 0;  // the cursor's column after the last cell drawn; 0: not known
  for (int column = 1; column <= s.width; ++column) {
    int colour = s.line.colours[column - 1];
    if (colour < 0 || column > Edge(s)) continue;
    if (at != column) Add(s, DrawColumn, s.row, column);
    DrawCells(s, column, std::string_view(&s.line.bytes[column - 1], 1), colour, Edge(s));
    at = column + 1;
  }
  ScreenPlaceCursor(s);
}

namespace {

// After lost output: the terminal's cursor stands where the last bytes it
// took left it, on a row of the window. From the start of a row of their
// own, the recent lines are drawn again, each ended as it was, then the
// current row, with the model's cursor on it.
void DrawAgainAfterLostOutput(Screen& s) {
  TakeOverStep(s);
  ScreenLine current = s.line;
  auto recent = s.recent;
  int column = s.column;
  s.line.Clear();  // what the row holds is not the program's
  s.column = s.answeredColumn;
  ScreenPlaceCursor(s);
  if (s.row >= s.rows || s.column != 1) ScreenLineEnd(s);
  for (const auto& line : recent) {
    // A row the window did not scroll in may hold what the terminal took
    // last: it is made anew.
    Add(s, DrawRenewRow, s.row);
    s.line = line;
    ScreenRedrawLine(s);
    s.line.Clear();  // the line stands drawn: it is not made anew
    ScreenLineEnd(s);
  }
  Add(s, DrawRenewRow, s.row);
  s.recent = recent;
  s.line = current;
  s.column = column;
  ScreenRedrawLine(s);
}

}  // namespace

void ScreenTakeOver(Screen& s, TakeOverReason reason) {
  if (!s.terminal) return;
  if (reason == TakeOverAfterLostOutput) {
    s.holdsTerminal = true;
    s.cursorBelowLine = false;
    s.wrappedRows = 0;
    DrawAgainAfterLostOutput(s);
    return;
  }
  bool parked = s.holdsTerminal && s.parked;
  bool cursorBelow = s.cursorBelowLine;
  s.rowBlank = false;  // what else stands on the row is not known
  if (reason == TakeOverAfterResize) s.lineResized = true;
  s.cursorBelowLine = false;
  s.holdsTerminal = true;
  if (reason == TakeOverAfterChild) {
    s.line.Clear();
    s.shownTo = 0;
  }
  if (parked && reason == TakeOverAfterResize && s.line.colours[0] >= 0) {
    // The cursor stands parked on the first row of the current line, which
    // the program wrote from column 1: that row and every row below it in
    // the window are made anew where they stand, and the line is drawn again
    // there. Nothing of it names a row, so it is right whatever size the
    // terminal has taken by the time it comes, and after a rewrap of the
    // rows above. A terminal made lower keeps the cursor's row and moves
    // the rows above it up, so that the line can stand on the bottom row:
    // that row is erased, the cursor goes up onto the window's last row, and
    // the window scrolls, as a line end there does, before the line is drawn
    // again. Were the rows named, a terminal made lower again before the
    // bytes come would take the names for other rows, and leave a blank row
    // above the line.
    bool lifted = s.row >= s.rows;
    if (lifted) {
      Add(s, DrawLift, s.rows);
      s.row = s.rows - 1;
    }
    TakeOverStep(s);
    s.ops.back().inPlace = true;
    if (lifted) {
      Add(s, DrawScroll, s.row, 1);
      s.ops.back().colour = s.colour;
    }
    if (cursorBelow) CursorTo(s, s.row, 1);
    RenewLineStep(s);
    s.ops.back().throughBottomRow =
        s.wrappedRows > 0 && (lifted || s.row + s.wrappedRows >= s.rows);
    s.wrappedRows = 0;
    RedrawOnNewRow(s, Edge(s) - s.shortBy);
    return;
  }
  TakeOverStep(s);
  // The rest of a rewrapped current line goes; the line is drawn again whole
  // on its first row.
  for (int r = s.row + 1; r <= std::min(s.row + s.wrappedRows, s.rows - 1); ++r)
    Add(s, DrawRenewRow, r);
  if (s.wrappedRows > 0 && s.row + s.wrappedRows >= s.rows) Add(s, DrawClearRow, s.rows);
  s.wrappedRows = 0;
  if (s.row >= s.rows) {
    // The terminal moved the current row down onto the bottom row: that
    // copy goes, and the row is drawn again on the window's last row.
    if (reason == TakeOverAfterResize) Add(s, DrawClearRow, s.rows);
    s.row = s.rows - 1;
    if (reason == TakeOverAfterChild) s.column = 1;
    ScreenPlaceCursor(s);
    Add(s, DrawScroll, s.row, s.column);
    s.ops.back().colour = s.colour;
  } else {
    ScreenPlaceCursor(s);
  }
  // A terminal that rewraps its rows may have split the current line and
  // flagged its first row as going on in the next. The row is made anew, so
  // that the next line is not taken for the rest of this one, when the
  // program wrote it from column 1: nothing of anyone else's stands on it.
  if (reason == TakeOverAfterResize && s.line.colours[0] >= 0) Add(s, DrawRenewRow, s.row);
  if (reason == TakeOverAfterResize || reason == TakeOverAfterContinue) ScreenRedrawLine(s);
}
