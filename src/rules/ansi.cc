#include "rules/ansi.h"

#include <charconv>
#include <string>

namespace {

// A number in decimal, as escape sequences take it.
void Decimal(std::string& out, int n) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// CSI, a number and the final byte.
void Csi(std::string& out, int n, char final) {
  out += "\x1B[";
  Decimal(out, n);
  out += final;
}

// The scroll region of the text window, set again where a step needs it:
// between bursts it is left unset, since VTE, after a change of width,
// moves the cursor off the first row of a line it splits while a region is
// set. The cursor is saved and put back, as setting the region sends it
// home.
void NeedRegion(std::string& out, AnsiPen& pen) {
  if (pen.regionSet || pen.regionBottom <= 0) return;
  out +=
      "\x1B"
      "7\x1B[1;";
  Decimal(out, pen.regionBottom);
  out +=
      "r\x1B"
      "8";
  pen.regionSet = true;
}

void CursorTo(std::string& out, int row, int column) {
  out += "\x1B[";
  Decimal(out, row);
  out += ';';
  Decimal(out, column);
  out += 'H';
}

}  // namespace

std::string ColourSequence(int colour) {
  int fg = colour & 15;
  bool blink = colour >= 16;
  if (fg == 7 && !blink) return "\x1B[0m";
  // PC order: black, blue, green, cyan, red, magenta, brown, grey.
  static const int kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string sgr = "\x1B[0;" + std::to_string((fg >= 8 ? 90 : 30) + kAnsi[fg & 7]);
  return sgr + (blink ? ";5m" : "m");
}

namespace {

// Each kind of step as a terminal takes it. `parked`: the cursor stood
// parked in column 1 of the model's row when the step began; the steps that
// leave the cursor where it stands keep it parked.

// Blanks that reach the line's end are erased rather than written, with the
// rest of the row where nothing else stands right of them: an erased cell is
// no content, so a terminal that rewraps its rows on a change of width does
// not take the blanked row for a long line (VTE keeps the cells that an erase
// of a count makes as part of the row, and drops them only at an erase to
// the row's end). Where others' cells may stand right of them (a board's, the
// operator's), just the blanks' own cells are erased. The background is
// never set, so they look the same. Blanks with the program's text right of
// them are written as characters: kitty drops an erased cell that ends a row
// of a line it rewraps, and joins the words on either side of it.
void Chars(std::string& out, const DrawOp& op, bool utf8, AnsiPen& pen, bool parked) {
  if (op.inPlace || (parked && op.column > 1)) Csi(out, op.column, 'G');
  int count = static_cast<int>(op.bytes.size());
  if (op.toLineEnd) {
    if (op.rowBlankRight)
      out += "\x1B[K";
    else
      Csi(out, count, 'X');
    Csi(out, count, 'C');
    return;
  }
  if (pen.colour != op.colour) {
    out += ColourSequence(op.colour);
    pen.colour = op.colour;
  }
  for (size_t at = 0; at < op.bytes.size();) {
    // Printable ASCII in runs, every other byte as its glyph.
    size_t run = at;
    while (run < op.bytes.size() && op.bytes[run] >= 0x20 && op.bytes[run] < 0x7F) ++run;
    out.append(op.bytes, at, run - at);
    if (run < op.bytes.size()) out += GlyphOf(static_cast<unsigned char>(op.bytes[run]), utf8);
    at = run + (run < op.bytes.size() ? 1 : 0);
  }
}

// A window of one row (a terminal of two rows) scrolls by erasing its row: a
// scroll region needs two rows at least, and a line feed there would go on
// to the bottom row.
void ScrollOneRowWindow(std::string& out) { out += "\x1B[2K"; }

void LineEnd(std::string& out, const DrawOp& op, AnsiPen& pen) {
  if (op.scrolls && pen.regionBottom == 1) {
    out += '\r';
    ScrollOneRowWindow(out);
    return;
  }
  NeedRegion(out, pen);
  out += "\r\n";
}

// A line feed on the region's last row scrolls it, keeping the column.
void Scroll(std::string& out, const DrawOp& op, AnsiPen& pen, bool parked) {
  if (pen.regionBottom == 1) {
    ScrollOneRowWindow(out);
  } else {
    NeedRegion(out, pen);
    out +=
        "\x1B"
        "D";
  }
  if (parked && op.column > 1) Csi(out, op.column, 'G');
}

// The cursor saved and put back: the step names the bottom row, which stays
// where it is whatever a rewrap does, but not where the cursor is.
void ClearRow(std::string& out, const DrawOp& op, AnsiPen& pen, bool parked) {
  out +=
      "\x1B"
      "7";
  CursorTo(out, op.row, 1);
  out +=
      "\x1B[0m\x1B[2K\x1B"
      "8";
  pen.colour = -1;
  pen.parked = parked;
}

// Terminals differ in what takes a row's flag of going on in the next: tmux,
// VTE, kitty and alacritty drop it at an erase of the row, GNU screen only at
// an erase to the end of the screen, which would reach the bottom row. There
// a row deleted and a new one inserted in its place, both inside the scroll
// region, is a new row, and the rows below stay.
void RenewRow(std::string& out, const DrawOp& op, AnsiPen& pen) {
  NeedRegion(out, pen);
  CursorTo(out, op.row, 1);
  out += pen.renewsByDeleting ? "\x1B[0m\x1B[M\x1B[L" : "\x1B[0m\x1B[2K";
  pen.colour = -1;
}

// Autowrap off while the program has the terminal: a line drawn for one
// width that reaches a terminal already narrower is cut at its edge, as
// every line of the program's is, rather than wrapped onto a row of its own.
// Setting the region moves the cursor home; a cursor step follows, unless
// the cursor is saved and put back around it.
void TakeOver(std::string& out, const DrawOp& op, AnsiPen& pen, bool parked) {
  if (op.inPlace)
    out +=
        "\x1B"
        "7";
  out += "\x1B[?25l\x1B[?7l\x1B[?6l\x1B[1;";
  Decimal(out, op.windowBottom);
  out += 'r';
  pen.regionSet = true;
  pen.regionBottom = op.windowBottom;
  if (op.inPlace) {
    out +=
        "\x1B"
        "8";
    pen.parked = parked;
  }
  pen.colour = -1;
}

// To a child the cursor goes along the row it stands on, whatever row number
// the terminal gives it by now; at the end, origin mode's reset sends it home
// first.
void Release(std::string& out, const DrawOp& op, AnsiPen& pen) {
  if (op.atEnd) {
    out += "\x1B[?6l";
    CursorTo(out, op.row, op.column);
  } else {
    out += '\r';
    if (op.column > 1) Csi(out, op.column, 'G');
  }
  out += kReleaseSequence;
  pen.colour = -1;
  pen.regionSet = false;
}

// The rows from the cursor's down to the scroll region's foot, each erased
// whole (or, in GNU screen, all deleted at once, which pulls new rows in at
// the region's foot); the cursor saved and put back. Nothing names a row or
// counts on a width; a step down stops at the region's foot besides, in
// terminals that follow the VT100 there.
// GNU screen keeps in its history the rows that a delete at the top of a
// region that starts on row 1 removes: on row 1 a new row is inserted first,
// and the rows from the next one down are deleted.
void RenewLine(std::string& out, const DrawOp& op, AnsiPen& pen) {
  NeedRegion(out, pen);
  out += "\r\x1B[0m";
  if (pen.renewsByDeleting && op.row == 1) {
    out += "\x1B[L\x1B[B";
    Csi(out, op.windowBottom + 1, 'M');
    out += "\x1B[A";
  } else if (pen.renewsByDeleting) {
    Csi(out, op.windowBottom + 1, 'M');
  } else {
    out +=
        "\x1B"
        "7";
    for (int row = op.row; row <= op.windowBottom; ++row) out += "\x1B[K\x1B[B";
    out +=
        "\x1B"
        "8";
  }
  pen.colour = -1;
  pen.parked = true;
}

// After the last step of a burst the cursor goes to column 1 of its row, and
// the region is unset until the next burst needs it.
void Park(std::string& out, AnsiPen& pen) {
  if (pen.regionSet) {
    out +=
        "\x1B"
        "7\x1B[r\x1B"
        "8";
    pen.regionSet = false;
  }
  out += '\r';
  pen.parked = true;
}

}  // namespace

void AppendAnsiBytes(std::string& out, const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen) {
  for (const DrawOp& op : ops) {
    bool parked = pen.parked;
    pen.parked = false;
    switch (op.kind) {
      case DrawChars: Chars(out, op, utf8, pen, parked); break;
      case DrawLineEnd: LineEnd(out, op, pen); break;
      case DrawScroll: Scroll(out, op, pen, parked); break;
      case DrawCursor: CursorTo(out, op.row, op.column); break;
      case DrawColumn: Csi(out, op.column, 'G'); break;
      case DrawClearRow: ClearRow(out, op, pen, parked); break;
      case DrawRenewRow: RenewRow(out, op, pen); break;
      case DrawBell:
        out += '\a';
        pen.parked = parked;
        break;
      case DrawTakeOver: TakeOver(out, op, pen, parked); break;
      case DrawResetModes:
        out += kModeResetSequence;
        pen.parked = parked;
        pen.regionSet = false;  // the sequence resets it
        break;
      case DrawRelease: Release(out, op, pen); break;
      case DrawStream: out += op.bytes; break;
      case DrawRenewLine: RenewLine(out, op, pen); break;
    }
    if (op.thenParks) Park(out, pen);
  }
}
