#include "rules/ansi.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The bytes of a burst are written through a cursor into room made for them
// at the end of the output (AppendAnsiBytes), which is then cut back to what
// was written: a piece costs a store or two, not a call into the string.
// Each writer takes the cursor and gives back where it ends, so that it stays
// in a register rather than being read again after every byte stored.
template <size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* Put(char* at, char byte) {
  *at = byte;
  return at + 1;
}

char* Put(char* at, std::string_view text) {
  CopyBytes(at, text.data(), text.size());
  return at + text.size();
}

[[gnu::noinline]] char* LongDecimal(char* at, int n) { return std::to_chars(at, at + 11, n).ptr; }

// A number in decimal, as escape sequences take it; a row or a column below
// 100, nearly always, without the general conversion's setting up.
char* Decimal(char* at, int n) {
  if (n >= 0 && n < 100) {
    if (n >= 10) *at++ = static_cast<char>('0' + n / 10);
    *at++ = static_cast<char>('0' + n % 10);
    return at;
  }
  return LongDecimal(at, n);
}

// CSI, a number and the final byte.
char* Csi(char* at, int n, char final) {
  at = Put(at, "\x1B[");
  at = Decimal(at, n);
  at = Put(at, final);
  return at;
}

// The scroll region of the text window, set again where a step needs it:
// between bursts it is left unset, since VTE, after a change of width,
// moves the cursor off the first row of a line it splits while a region is
// set. The cursor is saved and put back, as setting the region sends it
// home.
char* NeedRegion(char* at, AnsiPen& pen) {
  if (pen.regionSet || pen.regionBottom <= 0) return at;
  at = Put(at,
           "\x1B"
           "7\x1B[1;");
  at = Decimal(at, pen.regionBottom);
  at = Put(at,
           "r\x1B"
           "8");
  pen.regionSet = true;
  return at;
}

char* CursorTo(char* at, int row, int column) {
  at = Put(at, "\x1B[");
  at = Decimal(at, row);
  at = Put(at, ';');
  at = Decimal(at, column);
  at = Put(at, 'H');
  return at;
}

// The SGR sequences of the 32 colour numbers, made once.
struct ColourSequences {
  std::array<std::array<char, 12>, 32> bytes{};
  std::array<unsigned char, 32> length{};
};

constexpr ColourSequences MakeColourSequences() {
  ColourSequences table;
  // PC order: black, blue, green, cyan, red, magenta, brown, grey.
  constexpr int kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int colour = 0; colour < 32; ++colour) {
    int fg = colour & 15;
    bool blink = colour >= 16;
    auto& b = table.bytes[static_cast<size_t>(colour)];
    size_t n = 0;
    b[n++] = '\x1B';
    b[n++] = '[';
    b[n++] = '0';
    if (fg != 7 || blink) {
      int sgr = (fg >= 8 ? 90 : 30) + kAnsi[fg & 7];
      b[n++] = ';';
      b[n++] = static_cast<char>('0' + sgr / 10);
      b[n++] = static_cast<char>('0' + sgr % 10);
      if (blink) {
        b[n++] = ';';
        b[n++] = '5';
      }
    }
    b[n++] = 'm';
    table.length[static_cast<size_t>(colour)] = static_cast<unsigned char>(n);
  }
  return table;
}

constexpr ColourSequences kColourSequences = MakeColourSequences();

}  // namespace

std::string_view ColourSequence(int colour) {
  auto c = static_cast<size_t>(colour & 31);
  return std::string_view(kColourSequences.bytes[c].data(), kColourSequences.length[c]);
}

namespace {

// Whether the bytes of a word are all printable ASCII (20h to 7Eh): a byte
// below 20h, or from 7Fh up, sets the high bit of its place in the word less
// 20h a byte or in the word plus 1 a byte, and a printable one in neither. A
// borrow or a carry that crosses into the next place comes only from such a
// byte, so the lowest of them is always seen.
template <typename Word>
bool PrintableWord(const char* at) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101u);
  constexpr Word kHighBits = static_cast<Word>(0x8080808080808080u);
  Word word;
  std::memcpy(&word, at, sizeof word);
  return ((static_cast<Word>(word - 0x20 * kOnes) | static_cast<Word>(word + kOnes)) & kHighBits) ==
         0;
}

// Whether every byte is printable ASCII, looked at a word at a time; the
// last word of a run that is not a whole number of words overlaps the one
// before it.
bool PrintableAscii(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8)
      if (!PrintableWord<uint64_t>(p + at)) return false;
    return PrintableWord<uint64_t>(p + n - 8);
  }
  if (n >= 4) return PrintableWord<uint32_t>(p) && PrintableWord<uint32_t>(p + n - 4);
  for (size_t at = 0; at < n; ++at)
    if (static_cast<unsigned char>(p[at]) < 0x20 || static_cast<unsigned char>(p[at]) > 0x7E)
      return false;
  return true;
}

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
char* Chars(char* at, const DrawOp& op, bool utf8, AnsiPen& pen, bool parked) {
  if (op.inPlace || (parked && op.column > 1)) at = Csi(at, op.column, 'G');
  int count = static_cast<int>(op.bytes.size());
  if (op.toLineEnd) {
    if (op.rowBlankRight)
      at = Put(at, "\x1B[K");
    else
      at = Csi(at, count, 'X');
    at = Csi(at, count, 'C');
    return at;
  }
  if (pen.colour != op.colour) {
    at = Put(at, ColourSequence(op.colour));
    pen.colour = op.colour;
  }
  // Each byte as its glyph (printable ASCII is itself). Nearly every step is
  // printable ASCII alone: that is found without a branch for each byte, and
  // the bytes then go out in one copy.
  if (PrintableAscii(op.bytes)) return Put(at, std::string_view(op.bytes));
  for (char byte : op.bytes) at = Put(at, GlyphOf(static_cast<unsigned char>(byte), utf8));
  return at;
}

// A window of one row (a terminal of two rows) scrolls by erasing its row: a
// scroll region needs two rows at least, and a line feed there would go on
// to the bottom row.
char* ScrollOneRowWindow(char* at) {
  at = Put(at, "\x1B[2K");
  return at;
}

char* LineEnd(char* at, const DrawOp& op, AnsiPen& pen) {
  if (op.scrolls && pen.regionBottom == 1) {
    at = Put(at, '\r');
    at = ScrollOneRowWindow(at);
    return at;
  }
  at = NeedRegion(at, pen);
  at = Put(at, "\r\n");
  return at;
}

// A line feed on the region's last row scrolls it, keeping the column.
char* Scroll(char* at, const DrawOp& op, AnsiPen& pen, bool parked) {
  if (pen.regionBottom == 1) {
    at = ScrollOneRowWindow(at);
  } else {
    at = NeedRegion(at, pen);
    at = Put(at,
             "\x1B"
             "D");
  }
  if (parked && op.column > 1) at = Csi(at, op.column, 'G');
  return at;
}

// The cursor saved and put back: the step names the bottom row, which stays
// where it is whatever a rewrap does, but not where the cursor is.
char* ClearRow(char* at, const DrawOp& op, AnsiPen& pen, bool parked) {
  at = Put(at,
           "\x1B"
           "7");
  at = CursorTo(at, op.row, 1);
  at = Put(at,
           "\x1B[0m\x1B[2K\x1B"
           "8");
  pen.colour = -1;
  pen.parked = parked;
  return at;
}

// Terminals differ in what takes a row's flag of going on in the next: tmux,
// VTE, kitty and alacritty drop it at an erase of the row, GNU screen only at
// an erase to the end of the screen, which would reach the bottom row. There
// a row deleted and a new one inserted in its place, both inside the scroll
// region, is a new row, and the rows below stay.
char* RenewRow(char* at, const DrawOp& op, AnsiPen& pen) {
  at = NeedRegion(at, pen);
  at = CursorTo(at, op.row, 1);
  if (pen.renewsByDeleting)
    at = Put(at, "\x1B[0m\x1B[M\x1B[L");
  else
    at = Put(at, "\x1B[0m\x1B[2K");
  pen.colour = -1;
  return at;
}

// Autowrap off while the program has the terminal: a line drawn for one
// width that reaches a terminal already narrower is cut at its edge, as
// every line of the program's is, rather than wrapped onto a row of its own.
// Setting the region moves the cursor home; a cursor step follows, unless
// the cursor is saved and put back around it.
char* TakeOver(char* at, const DrawOp& op, AnsiPen& pen, bool parked) {
  if (op.inPlace)
    at = Put(at,
             "\x1B"
             "7");
  at = Put(at, "\x1B[?25l\x1B[?7l\x1B[?6l\x1B[1;");
  at = Decimal(at, op.windowBottom);
  at = Put(at, 'r');
  pen.regionSet = true;
  pen.regionBottom = op.windowBottom;
  if (op.inPlace) {
    at = Put(at,
             "\x1B"
             "8");
    pen.parked = parked;
  }
  pen.colour = -1;
  return at;
}

// To a child the cursor goes along the row it stands on, whatever row number
// the terminal gives it by now; at the end, origin mode's reset sends it home
// first.
char* Release(char* at, const DrawOp& op, AnsiPen& pen) {
  if (op.atEnd) {
    at = Put(at, "\x1B[?6l");
    at = CursorTo(at, op.row, op.column);
  } else {
    at = Put(at, '\r');
    if (op.column > 1) at = Csi(at, op.column, 'G');
  }
  at = Put(at, kReleaseSequence);
  pen.colour = -1;
  pen.regionSet = false;
  return at;
}

// The rows from the cursor's down to the scroll region's foot, each erased
// whole (or, in GNU screen, all deleted at once, which pulls new rows in at
// the region's foot); the cursor saved and put back. Nothing names a row or
// counts on a width; a step down stops at the region's foot besides, in
// terminals that follow the VT100 there.
// GNU screen keeps in its history the rows that a delete at the top of a
// region that starts on row 1 removes: on row 1 a new row is inserted first,
// and the rows from the next one down are deleted.
char* RenewLine(char* at, const DrawOp& op, AnsiPen& pen) {
  at = NeedRegion(at, pen);
  at = Put(at, "\r\x1B[0m");
  if (pen.renewsByDeleting && op.row == 1) {
    at = Put(at, "\x1B[L\x1B[B");
    at = Csi(at, op.windowBottom + 1, 'M');
    at = Put(at, "\x1B[A");
  } else if (pen.renewsByDeleting) {
    at = Csi(at, op.windowBottom + 1, 'M');
  } else {
    at = Put(at,
             "\x1B"
             "7");
    for (int row = op.row; row <= op.windowBottom; ++row) at = Put(at, "\x1B[K\x1B[B");
    at = Put(at,
             "\x1B"
             "8");
  }
  // The bottom row, below the region's foot, by an erase from the line's
  // row to the screen's end. On row 1 it starts in the second column (the
  // first is blank by now): tmux and GNU screen take an erase from the
  // screen's first cell for a clearing of the screen, and keep the rows it
  // clears in their history.
  if (op.throughBottomRow) at = Put(at, op.row == 1 ? "\x1B[2G\x1B[J\r" : "\x1B[J");
  pen.colour = -1;
  pen.parked = true;
  return at;
}

// The cursor's row erased, and the cursor a row up; a step up from the
// bottom row, below the region's foot, is not stopped there.
char* Lift(char* at, AnsiPen& pen) {
  at = Put(at, "\r\x1B[0m\x1B[2K\x1B[A");
  pen.colour = -1;
  pen.parked = true;
  return at;
}

// After the last step of a burst the cursor goes to column 1 of its row, and
// the region is unset until the next burst needs it.
char* Park(char* at, AnsiPen& pen) {
  if (pen.regionSet) {
    at = Put(at,
             "\x1B"
             "7\x1B[r\x1B"
             "8");
    pen.regionSet = false;
  }
  at = Put(at, '\r');
  pen.parked = true;
  return at;
}

// The most bytes a step can take: its fixed sequences (the longest are the
// modes put back and the hand-back), each of its bytes as a glyph of up to
// three bytes in UTF-8, and a renewed line's rows.
size_t Room(const DrawOp& op) {
  size_t rows = op.kind == DrawRenewLine && op.windowBottom > 0 ? op.windowBottom : 0;
  return 64 + sizeof kModeResetSequence + sizeof kReleaseSequence + 3 * op.bytes.size() + 8 * rows;
}

}  // namespace

size_t AnsiRoom(const std::vector<DrawOp>& ops) {
  size_t room = 0;
  for (const DrawOp& op : ops) room += Room(op);
  return room;
}

char* WriteAnsiBytes(char* at, const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen) {
  for (const DrawOp& op : ops) {
    bool parked = pen.parked;
    pen.parked = false;
    switch (op.kind) {
      case DrawChars: at = Chars(at, op, utf8, pen, parked); break;
      case DrawLineEnd: at = LineEnd(at, op, pen); break;
      case DrawScroll: at = Scroll(at, op, pen, parked); break;
      case DrawCursor: at = CursorTo(at, op.row, op.column); break;
      case DrawColumn: at = Csi(at, op.column, 'G'); break;
      case DrawClearRow: at = ClearRow(at, op, pen, parked); break;
      case DrawRenewRow: at = RenewRow(at, op, pen); break;
      case DrawBell:
        at = Put(at, '\a');
        pen.parked = parked;
        break;
      case DrawTakeOver: at = TakeOver(at, op, pen, parked); break;
      case DrawResetModes:
        at = Put(at, kModeResetSequence);
        pen.parked = parked;
        pen.regionSet = false;  // the sequence resets it
        break;
      case DrawRelease: at = Release(at, op, pen); break;
      case DrawStream: at = Put(at, op.bytes); break;
      case DrawRenewLine: at = RenewLine(at, op, pen); break;
      case DrawLift: at = Lift(at, pen); break;
    }
    if (op.thenParks) at = Park(at, pen);
  }
  return at;
}

void AppendAnsiBytes(std::string& out, const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen) {
  size_t start = out.size();
  out.resize(start + AnsiRoom(ops));
  char* end = WriteAnsiBytes(out.data() + start, ops, utf8, pen);
  out.resize(static_cast<size_t>(end - out.data()));
}
