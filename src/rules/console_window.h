// A console's screen buffer and the window onto it, as the Windows console
// has them: the buffer may be wider and taller than the window, and the
// window may stand anywhere in it. The program's text screen is the window;
// its last row is the kept bottom row. These are the rules of where the
// window must stand and where the cursor may go; the Windows host applies
// them to the console.
#pragma once

// Cells count from 0 in the buffer; the window's edges are inclusive.
struct ConsoleView {
  int bufferColumns = 80, bufferRows = 25;
  int left = 0, top = 0, right = 79, bottom = 24;
};

// Where the window is to stand after the console (a change of its size, a
// board program) has moved it: its left edge at column 0, since the program's
// lines start there and its own drawing never moves the window sideways; and
// the buffer row `cursorRow` on a row of the text window (every row of the
// window but the last), the window moved no further than it must, rather
// than any row of the log cleared. The size stays the window's own.
ConsoleView PlacedWindow(ConsoleView view, int cursorRow);

// The column (1-based in the window) at which the cursor may be shown: never
// right of the window's edge, where the console would scroll the window
// sideways to show it.
int ShownColumn(const ConsoleView& view, int column);
