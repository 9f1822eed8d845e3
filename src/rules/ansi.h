// Drawing on a terminal that takes ANSI escape sequences: the bytes that show
// the screen model's drawing steps, and the fixed sequences that hand such a
// terminal back. The POSIX host draws with it. What each terminal does with
// these bytes, as measured: docs/terminals.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/screen.h"

// What the terminal's pen is known to have: a colour number, or -1 when not
// known; and how the terminal takes a row's flag of going on in the next off.
struct AnsiPen {
  int colour = -1;
  // GNU screen keeps the flag through an erase of the row: a row is made anew
  // there by deleting it and inserting a new one in its place. Elsewhere it
  // is erased whole, since alacritty, after it has rewrapped its rows,
  // deletes and inserts rows wrongly and leaves copies of them in its
  // history.
  bool renewsByDeleting = false;
  // The cursor stands parked in column 1 of the model's row: a step that
  // draws at the cursor first puts it back at the step's column.
  bool parked = false;
  // The scroll region of the text window, rows 1 to `regionBottom`, is set
  // in the terminal now: from a take-over to the end of the burst.
  bool regionSet = false;
  int regionBottom = 0;
};

// Appends the bytes of the steps to `out`, glyphs in UTF-8 or "?" by
// `utf8`; `pen` follows the colours written so that each is selected once.
void AppendAnsiBytes(std::string& out, const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen);
// The same bytes written from `at`, which has room for AnsiRoom(ops) bytes;
// where they end. A host that keeps a buffer of its own writes into it so.
size_t AnsiRoom(const std::vector<DrawOp>& ops);
char* WriteAnsiBytes(char* at, const std::vector<DrawOp>& ops, bool utf8, AnsiPen& pen);

// The SGR sequence that shows a colour number: the PC's 16 colours on the
// terminal's, 16-31 blinking, 7 the terminal's own default.
std::string_view ColourSequence(int colour);

// What hands the terminal back, at the end and to a child: the cursor shown,
// autowrap on, the scroll region and the colours reset, the cursor kept where
// it is (resetting the region alone would move it home).
inline constexpr char kReleaseSequence[] =
    "\x1B"
    "7"
    "\x1B[r"
    "\x1B"
    "8"
    "\x1B[0m\x1B[?7h\x1B[?25h";
// What puts back, as a terminal starts, the modes that a board program may
// have left on and that the drawing, the keys or the operator's shell rely
// on: the alternate screen left (the cursor saved first, so that a terminal
// that restores it on leaving keeps it where it is), insert mode off, the
// ASCII character set, mouse reports in every encoding, focus reports and
// bracketed paste off, normal cursor keys and keypad, the keyboard protocols
// a board may push (kitty's stack popped and its flags cleared, xterm's
// modifyOtherKeys reset), autowrap on. Origin mode is reset
// where the cursor is put back right after, since resetting it homes the
// cursor; until then the region is the whole screen (the cursor saved and
// restored around it, which keeps its absolute place), so that a terminal in
// origin mode reports the cursor counted from the top of the screen.
inline constexpr char kModeResetSequence[] =
    "\x1B"
    "7"
    "\x1B[?1049l"
    "\x1B[4l"
    "\x1B(B\x0F"
    "\x1B[?1000l\x1B[?1002l\x1B[?1003l\x1B[?1005l\x1B[?1006l\x1B[?1015l\x1B[?1004l\x1B[?2004l"
    "\x1B[?1l\x1B>"
    "\x1B[<99u\x1B[=0u\x1B[>4m"
    "\x1B[?7h"
    "\x1B"
    "7"
    "\x1B[r"
    "\x1B"
    "8";
