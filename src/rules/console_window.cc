#include "rules/console_window.h"

#include <algorithm>

ConsoleView PlacedWindow(ConsoleView view, int cursorRow) {
  int width = view.right - view.left + 1;
  int height = view.bottom - view.top + 1;
  view.left = 0;
  view.right = width - 1;
  // The text window is every row but the last: the cursor's row stands on
  // one of them.
  int top = view.top;
  if (cursorRow > view.top + height - 2) top = cursorRow - (height - 2);
  if (cursorRow < top) top = cursorRow;
  top = std::clamp(top, 0, std::max(0, view.bufferRows - height));
  view.top = top;
  view.bottom = top + height - 1;
  return view;
}

int ShownColumn(const ConsoleView& view, int column) {
  return std::clamp(column, 1, std::max(1, view.right - view.left + 1));
}
