#include "rules/ansi.h"

#include <string>

namespace {

void CursorTo(std::string& out, int row, int column) {
  out += "\x1B[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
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

std::string AnsiBytes(const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen) {
  std::string out;
  for (const DrawOp& op : ops) {
    switch (op.kind) {
      case DrawChars:
        if (op.bytes.find_first_not_of(' ') == std::string::npos) {
          // Blanks are erased rather than written: an erased cell is no
          // content, so a terminal that rewraps its rows on a change of
          // width does not take the blanked row for a long line. The
          // background is never set, so they look the same. Blanks that
          // reach the line's end erase the rest of the row: VTE keeps the
          // cells that an erase of a count makes as part of the row, and
          // drops them only at an erase to the row's end.
          std::string n = std::to_string(op.bytes.size());
          out += (op.toLineEnd ? "\x1B[K" : "\x1B[" + n + "X") + "\x1B[" + n + "C";
          break;
        }
        if (pen.colour != op.colour) {
          out += ColourSequence(op.colour);
          pen.colour = op.colour;
        }
        for (char c : op.bytes) out += GlyphOf(static_cast<unsigned char>(c), utf8);
        break;
      case DrawLineEnd: out += "\r\n"; break;
      // A line feed on the region's last row scrolls it, keeping the column.
      case DrawScroll:
        out +=
            "\x1B"
            "D";
        break;
      case DrawCursor: CursorTo(out, op.row, op.column); break;
      case DrawColumn: out += "\x1B[" + std::to_string(op.column) + 'G'; break;
      case DrawClearRow:
        CursorTo(out, op.row, 1);
        out += "\x1B[0m\x1B[2K";
        pen.colour = -1;
        break;
      // Terminals differ in what takes a row's flag of going on in the next:
      // tmux, VTE, kitty and alacritty drop it at an erase of the row, GNU
      // screen only at an erase to the end of the screen, which would reach
      // the bottom row. There a row deleted and a new one inserted in its
      // place, both inside the scroll region, is a new row, and the rows
      // below stay.
      case DrawRenewRow:
        CursorTo(out, op.row, 1);
        out += pen.renewsByDeleting ? "\x1B[0m\x1B[M\x1B[L" : "\x1B[0m\x1B[2K";
        pen.colour = -1;
        break;
      case DrawBell: out += '\a'; break;
      case DrawTakeOver:
        // Setting the region moves the cursor home; a cursor step follows.
        out += "\x1B[?25l\x1B[?6l\x1B[1;" + std::to_string(op.row) + 'r';
        pen.colour = -1;
        break;
      case DrawResetModes: out += kModeResetSequence; break;
      case DrawRelease:
        if (op.atEnd) out += "\x1B[?6l";
        CursorTo(out, op.row, op.column);
        out += kReleaseSequence;
        pen.colour = -1;
        break;
      case DrawStream: out += op.bytes; break;
    }
  }
  return out;
}
