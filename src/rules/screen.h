// The text screen: the cursor, the fits rule, wrapping at the line's end and
// scrolling of the text window, and the drawing steps that show all of it
// (or the plain byte stream when output is not a terminal). It is the same
// on every host; each host draws the steps.
//
// The model is the truth; the terminal only mirrors it (how terminals that
// rewrap their rows are kept mirroring it: docs/terminals.md). The bottom
// row lies outside the terminal's scroll region, so it is never written or
// scrolled.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// One step of drawing, as the model says it: each host draws it its own way
// (escape sequences on a POSIX terminal, the console API on Windows). Rows
// and columns count from 1; the text window is rows 1 to `rows` - 1.
enum DrawKind {
  DrawChars,       // `bytes` in `colour` from (row, column), where the cursor stands
  DrawLineEnd,     // the cursor to column 1 of the next row `row`; with `scrolls`
                   // the window scrolls up instead, new rows blank in `colour`
  DrawScroll,      // the window scrolls up one row, new rows blank in `colour`; the
                   // cursor stays where it is
  DrawCursor,      // the cursor to (row, column)
  DrawColumn,      // the cursor to `column` of its row `row`
  DrawClearRow,    // row `row` becomes blank
  DrawRenewRow,    // row `row` of the window becomes a new blank row: a flag that a
                   // terminal keeps on it (the row goes on in the next) goes too
  DrawBell,        // the bell; the cursor does not move
  DrawTakeOver,    // the cursor hidden, origin mode off, the window set to rows
                   // 1..`windowBottom`
  DrawResetModes,  // what a board program may have left on, back as a terminal starts
  DrawRelease,     // cursor at (row, column), shown; window and colours reset; `atEnd`:
                   // origin mode reset first
  DrawStream,      // `bytes` as they are (output that is not a terminal)
  DrawRenewLine,   // the parked cursor's row `row` and every row below it in the
                   // window, down to `windowBottom`, become new blank rows; the
                   // cursor stays in column 1 of `row`
  DrawLift,        // the cursor stands parked on the bottom row `row`: that row
                   // becomes blank, and the cursor goes up one row, onto the
                   // window's last row
};

// The first and the last `sizeof(Word)` of `n` bytes (n from one Word to
// two), copied by a load and a store each; the two may overlap.
template <typename Word>
void CopyEnds(char* to, const char* from, size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies `n` bytes. The few bytes a step mostly holds (a count, a word, a
// blank) are moved by two loads and two stores, rather than by a call into
// the C library.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n >= 16)
    std::memcpy(to, from, n);
  else if (n >= 8)
    CopyEnds<uint64_t>(to, from, n);
  else if (n >= 4)
    CopyEnds<uint32_t>(to, from, n);
  else if (n >= 2)
    CopyEnds<uint16_t>(to, from, n);
  else if (n == 1)
    *to = *from;
}

// The first and the last `sizeof(Word)` of `n` bytes (n from one Word to
// two) set from `run`, whose every byte is the same.
template <typename Word>
void FillEnds(signed char* to, uint64_t run, size_t n) {
  auto word = static_cast<Word>(run);
  std::memcpy(to, &word, sizeof word);
  std::memcpy(to + n - sizeof word, &word, sizeof word);
}

// Sets `n` bytes to `value`, the few as CopyBytes copies them.
inline void FillBytes(signed char* to, signed char value, size_t n) {
  uint64_t run = 0x0101010101010101u * static_cast<unsigned char>(value);
  if (n >= 16)
    std::memset(to, value, n);
  else if (n >= 8)
    FillEnds<uint64_t>(to, run, n);
  else if (n >= 4)
    FillEnds<uint32_t>(to, run, n);
  else if (n >= 2)
    FillEnds<uint16_t>(to, run, n);
  else if (n == 1)
    *to = value;
}

// A row as the program wrote it: each cell's byte and colour, kept apart so
// that a run of characters is stored by a copy and a fill. Colour -1: not
// written by the program (blank, or whatever a board program left there).
struct ScreenLine {
  std::array<char, 80> bytes;
  std::array<signed char, 80> colours;
  ScreenLine() { Clear(); }
  void Clear() {
    bytes.fill(' ');
    colours.fill(-1);
  }
};

// The bytes of a drawing step, kept in the step itself: a row's cells at
// most (the line is 80 wide), so that making and dropping the steps of a
// burst costs neither an allocation nor a call into a string. The plain
// stream is cut into steps of as many.
struct DrawBytes {
  static constexpr size_t kRoom = 80;
  char data[kRoom];
  unsigned char count = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  size_t room() const { return kRoom - count; }
  char operator[](size_t i) const { return data[i]; }
  const char* begin() const { return data; }
  const char* end() const { return data + count; }
  operator std::string_view() const { return std::string_view(data, count); }
  // Appends bytes that fit in the room left (room()).
  void append(std::string_view bytes) {
    CopyBytes(data + count, bytes.data(), bytes.size());
    count = static_cast<unsigned char>(count + bytes.size());
  }
};

struct DrawOp {
  // Made with its members' own starting values alone: the room of `bytes`
  // beyond its count is not cleared for each step.
  DrawOp() {}
  DrawKind kind = DrawChars;
  int row = 0;
  int column = 0;
  int colour = 7;
  int windowBottom = 0;  // the text window's last row, where a step needs it
  bool scrolls = false;
  // DrawChars of blanks alone that reach the line's end (its last column or
  // the one before it, where a row's blanking stops so as not to wrap), with
  // nothing of the program's right of them: they may be erased rather than
  // written. With `rowBlankRight` nothing else stands right of them either,
  // and the rest of the row may be erased in their place.
  bool toLineEnd = false;
  bool rowBlankRight = false;
  // DrawRelease at the program's end, rather than to a child.
  bool atEnd = false;
  // DrawRenewLine of a line whose rest may stand on the bottom row: that row
  // goes too, erased along with the rows above it rather than named, so that
  // a terminal of another height by the time the step comes loses no row.
  bool throughBottomRow = false;
  // DrawTakeOver that leaves the cursor where it stands; DrawChars that
  // first takes the cursor to its column along the row (a column step and
  // the cells after it made one step).
  bool inPlace = false;
  // The last step of a burst, after which the cursor goes to column 1 of its
  // row, the current line's first: where a terminal that rewraps its rows
  // keeps it whatever width it takes next, since that cell starts the line
  // at every width.
  bool thenParks = false;
  DrawBytes bytes;
};

struct Screen {
  bool terminal = false;     // drawn as a screen; false: bytes as they are
  int rows = 25;             // the text window is rows 1 to rows - 1
  int width = 80;            // line width, whatever the terminal's own
  int terminalColumns = 80;  // what the terminal shows; anything further right is left out
  // What the terminal showed when the current row was last drawn, before a
  // change of size: the row held no more than that, and the terminal's
  // cursor stood no further right.
  int drawnColumns = 80;
  int row = 1;
  int column = 1;           // width + 1: column `width` was just written (a pending wrap)
  int colour = 7;           // colour number 0..31; 7 is the terminal's own default
  std::vector<DrawOp> ops;  // drawing waiting to be done
  // The current row, kept so that it can be drawn again after the terminal
  // has changed its size or was handed to someone else.
  ScreenLine line;
  // The lines above it that the program ended last, the oldest first: what
  // is drawn again, with the current row, after the terminal took no output
  // for so long that what it did not take was given up.
  std::array<ScreenLine, 3> recent;
  // After a change of size: the rows below the current one that a terminal
  // which rewraps its lines has filled with the rest of it.
  int wrappedRows = 0;
  // The last column of the current row that holds a character the program
  // wrote since the row was made anew; 0: none. Erased cells are not
  // counted, as a terminal that rewraps does not count them either.
  int shownTo = 0;
  // After a change of width: the terminal gave its cursor a row below the
  // current line's first, which `row` names (ScreenFirstRowOfParkedLine).
  bool cursorBelowLine = false;
  // Columns left empty at the end of the current line, beyond those the
  // terminal's edge asks for, when it is drawn again after a change of size
  // while changes come one after another (a drag): the terminal may take
  // narrower widths before the next drawing comes, and a line that has to
  // be split then moves up a row in VTE.
  int shortBy = 0;
  // After lost output: the column the terminal gave its cursor, which the
  // model's need not be.
  int answeredColumn = 1;
  // The terminal's size changed a moment ago and may change again (a drag):
  // set by the console from a change until the size has stood still. Lines
  // ended meanwhile are made anew on their row first.
  bool sizeChanging = false;
  // The current line stood on the terminal through a change of size, which
  // may have split it onto the rows below or left its row flagged as going
  // on in the next: it is made anew on its row before the cursor leaves it.
  bool lineResized = false;
  // The cells of the current row that are not the program's are known to be
  // blank: the row came in by a scroll or was made anew.
  bool rowBlank = false;
  // Whether the host parks the terminal's cursor between bursts of drawing
  // (a terminal that may rewrap its rows at any moment); whether the program
  // holds the terminal (taken over, not handed back); whether the cursor
  // stands parked now.
  bool parks = false;
  bool holdsTerminal = false;
  bool parked = false;
};

// After a change of size, how many rows below the start of the current line
// the terminal has put its cursor at `reportedColumn`: a terminal that rewraps
// long lines at its new width moves the cursor with the cell it stood on,
// one that cuts them keeps it on the row at its edge.
int ScreenRewrappedRows(const Screen& screen, int reportedColumn);
// How many rows below its start a rewrapped current line reaches.
int ScreenRowsOfRewrappedLine(const Screen& screen);
// How many rows below its first the current line's characters take at the
// terminal's width, where it rewraps them.
int ScreenRowsBelowParkedLine(const Screen& screen);
// The first row of the current line after a change of width alone, from
// the row the terminal gives for the cursor parked at its start: the bottom
// row given for a line that takes more than one row says that the terminal
// rewrapped it and moved rows up to make room, the line's rest ending on the
// bottom row. A terminal that cuts lines rather than rewrapping them keeps
// the cursor on the line's row.
int ScreenFirstRowOfParkedLine(const Screen& screen, int reportedRow);
// A terminal that rewraps, and had to move rows up into its history to make
// room for the rest of a line parked at its start, may give the cursor the
// row from before that move (kitty does): the line's first row, where the
// rows it takes below it do not fit between the answered row and the
// bottom row, is the one they end on the bottom row from.
int RowOfLineMovedUp(int answeredRow, int rowsBelow, int rows);

// The fits rule, then the item's characters: an item that does not fit on the
// rest of the row (or is longer than 255) starts a new line first, unless the
// cursor is in column 1.
void ScreenItem(Screen& screen, std::string_view item);
// Characters at the cursor, wrapping after the last column, no fits rule.
void ScreenChars(Screen& screen, std::string_view chars);
// Column 1 of the next row; on the window's last row the window scrolls up.
void ScreenLineEnd(Screen& screen);
// The cursor to `column` (1..width) of its row, writing nothing.
void ScreenColumn(Screen& screen, int column);
// The colour of what is written from now on.
void ScreenColour(Screen& screen, int colour);
// The bell, 07h; the cursor does not move.
void ScreenBell(Screen& screen);

enum TakeOverReason {
  TakeOverStart,
  TakeOverAfterChild,   // the current row is the child's: nothing of it is known
  TakeOverAfterResize,  // the terminal may have put a copy of the current row on the bottom row
  TakeOverAfterContinue,
  // The terminal took no output for so long that what it did not take was
  // given up: the recent lines and the current one are drawn again below
  // where its cursor stands.
  TakeOverAfterLostOutput,
};
// Takes the terminal over at the model's cursor: hidden cursor, the scroll
// region of the text window, the cursor put back. A cursor on the bottom row
// goes up to the window's last row, which scrolls once; after a child it also
// goes to column 1, as a line end does. After a resize or a continue the
// current row is drawn again from the model; after a resize that left the
// cursor on the bottom row, the copy of the current row there is cleared.
// After lost output the recent lines and the current row are drawn again
// from the start of a row of their own.
void ScreenTakeOver(Screen& screen, TakeOverReason reason);
// Draws what the program wrote on the current row again, and puts the
// cursor back.
void ScreenRedrawLine(Screen& screen);
// After a child has run: the modes it may have left on are put back.
void ScreenResetModes(Screen& screen);
// Hands the terminal back at the model's cursor, to a child or at the end;
// `atEnd` puts the modes back as a terminal starts first.
void ScreenRelease(Screen& screen, bool atEnd);
// Puts the terminal's cursor at the model's position (in the last column
// for a pending wrap).
void ScreenPlaceCursor(Screen& screen);
// At the end of a burst of drawing, on a host that parks: the cursor to the
// first cell of the current line while the program holds the terminal, so
// that whatever width the terminal takes before the next burst, and however
// it rewraps, the cursor stays on the line's first row. A burst that follows
// puts it back at the model's column before it draws there.
void ScreenPark(Screen& screen);

// What one byte of a text looks like: printable ASCII as itself, every other
// byte as its code page 437 glyph in UTF-8, or "?" when `utf8` is false.
std::string_view GlyphOf(unsigned char byte, bool utf8);
