// The text screen: the cursor, the fits rule, wrapping at the line's end and
// scrolling of the text window, and the bytes that show all of it on a
// terminal (or as a plain byte stream when output is not a terminal).
//
// The model is the truth; the terminal only mirrors it. The bottom row lies
// outside the terminal's scroll region, so it is never written or scrolled.
#pragma once

#include <array>
#include <string>
#include <string_view>

// A cell of the current row as the program wrote it; colour -1: not written
// by the program (blank, or whatever a board program left there).
struct ScreenCell {
  char byte = ' ';
  signed char colour = -1;
};

struct Screen {
  bool terminal = false;     // escape sequences and glyphs; false: bytes as they are
  bool utf8 = true;          // glyphs in UTF-8; otherwise "?" for bytes that are not ASCII
  int rows = 25;             // the text window is rows 1 to rows - 1
  int width = 80;            // line width, whatever the terminal's own
  int terminalColumns = 80;  // what the terminal shows; anything further right is left out
  int row = 1;
  int column = 1;        // width + 1: column `width` was just written (a pending wrap)
  int colour = 7;        // colour number 0..31; 7 is the terminal's own default
  int shownColour = -1;  // the colour the terminal's pen has now; -1 when not known
  std::string out;       // bytes waiting to be written
  // The current row, kept so that it can be drawn again after the terminal
  // has changed its size or was handed to someone else.
  std::array<ScreenCell, 80> line;
  // After a change of size: the rows below the current one that a terminal
  // which rewraps its lines has filled with the rest of it.
  int wrappedRows = 0;
};

// After a change of size, how many rows below the start of the current line
// the terminal has put its cursor at `reportedColumn`: a terminal that rewraps
// long lines at its new width moves the cursor with the cell it stood on,
// one that cuts them keeps it on the row at its edge.
int ScreenRewrappedRows(const Screen& screen, int reportedColumn);
// How many rows below its start a rewrapped current line reaches.
int ScreenRowsOfRewrappedLine(const Screen& screen);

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
};
// Takes the terminal over at the model's cursor: hidden cursor, the scroll
// region of the text window, the cursor put back. A cursor on the bottom row
// goes up to the window's last row, which scrolls once; after a child it also
// goes to column 1, as a line end does. After a resize or a continue the
// current row is drawn again from the model; after a resize that left the
// cursor on the bottom row, the copy of the current row there is cleared.
void ScreenTakeOver(Screen& screen, TakeOverReason reason);
// Draws what the program wrote on the current row again, and puts the
// cursor back.
void ScreenRedrawLine(Screen& screen);
// What hands the terminal back, at the end and to a child: the cursor shown,
// the scroll region and the colours reset, the cursor kept where it is
// (resetting the region alone would move it home).
inline constexpr char kReleaseSequence[] =
    "\x1B"
    "7"
    "\x1B[r"
    "\x1B"
    "8"
    "\x1B[0m\x1B[?25h";
// What puts back, as a terminal starts, the modes that a board program may
// have left on and that the drawing or the keys rely on: the alternate screen
// left (the cursor saved first, so that a terminal that restores it on
// leaving keeps it where it is), insert mode off, the ASCII character set,
// mouse reports off, autowrap on. Origin mode is reset where the cursor is
// put back right after, since resetting it homes the cursor.
inline constexpr char kModeResetSequence[] =
    "\x1B"
    "7"
    "\x1B[?1049l"
    "\x1B[4l"
    "\x1B(B\x0F"
    "\x1B[?1000l\x1B[?1002l\x1B[?1003l\x1B[?1006l"
    "\x1B[?7h";
// Appends the mode reset, after a child has run.
void ScreenResetModes(Screen& screen);
// Places the cursor and appends the release sequence; `atEnd` puts the modes
// back as a terminal starts first.
void ScreenRelease(Screen& screen, bool atEnd);
// Puts the terminal's cursor at the model's position (in the last column
// for a pending wrap).
void ScreenPlaceCursor(Screen& screen);

// The SGR sequence that shows a colour number on an ANSI terminal.
std::string ColourSequence(int colour);
// What one byte of a text looks like on the terminal.
std::string_view GlyphOf(unsigned char byte, bool utf8);
