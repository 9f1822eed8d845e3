// Where a Windows console's window must stand in its buffer, against a
// scripted buffer and window, as the console leaves them after a change of
// the window's size or a board program.
#include "rules/console_window.h"

#include <gtest/gtest.h>

namespace {

ConsoleView View(int columns, int rows, int left, int top, int width, int height) {
  ConsoleView v;
  v.bufferColumns = columns;
  v.bufferRows = rows;
  v.left = left;
  v.top = top;
  v.right = left + width - 1;
  v.bottom = top + height - 1;
  return v;
}

}  // namespace

TEST(ConsoleWindow, TheWindowStandsWhereTheCurrentLineIsOnATextRow) {
  struct Case {
    const char* what;
    ConsoleView view;
    int cursorRow;
    int left, top, bottom;
  } cases[] = {
      {"nothing to move", View(80, 300, 0, 0, 80, 25), 23, 0, 0, 24},
      // Made 21 rows high with the line on buffer row 23: the console keeps
      // the window at its top; the window moves down so that row 23 is its
      // last text row, and no row of the log is cleared.
      {"made lower", View(80, 300, 0, 0, 80, 21), 23, 0, 4, 24},
      {"line on the window's bottom row", View(80, 300, 0, 10, 80, 25), 34, 0, 11, 35},
      {"line above the window", View(80, 300, 0, 50, 80, 25), 40, 0, 40, 64},
      // Scrolled sideways by the console (a narrow window, a board): the
      // left edge goes back to column 0 and the width stays.
      {"scrolled sideways", View(120, 300, 17, 0, 35, 25), 10, 0, 0, 24},
      // Never past the buffer's end.
      {"at the buffer's end", View(80, 30, 0, 0, 80, 25), 29, 0, 5, 29},
      {"taller than the buffer", View(80, 20, 0, 0, 80, 25), 19, 0, 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleView placed = PlacedWindow(c.view, c.cursorRow);
    EXPECT_EQ(c.left, placed.left);
    EXPECT_EQ(c.top, placed.top);
    EXPECT_EQ(c.bottom, placed.bottom);
    EXPECT_EQ(c.view.right - c.view.left, placed.right - placed.left);  // the width stays
  }
}

TEST(ConsoleWindow, TheShownCursorNeverStandsRightOfTheWindowsEdge) {
  ConsoleView narrow = View(120, 300, 0, 0, 35, 25);
  EXPECT_EQ(35, ShownColumn(narrow, 49));  // the count's column, right of the edge
  EXPECT_EQ(35, ShownColumn(narrow, 35));
  EXPECT_EQ(1, ShownColumn(narrow, 1));
  EXPECT_EQ(49, ShownColumn(View(80, 300, 0, 0, 80, 25), 49));
}
