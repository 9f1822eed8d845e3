// The screen's fits, wrap and scroll rules, colours, glyphs and the stream
// form, and its drawing after changes of size, continues and lost output,
// through the console operations, read back through libvterm.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "host/host.h"
#include "rules/ansi.h"
#include "test_support.h"

namespace {

// A 25x80 terminal whose cursor stands at (row, column) before the start.
FakeHost& TerminalAt(int row, int column, const std::string& before = "", bool parks = false) {
  FakeHost& host = ResetFakeHost();
  host.parksCursor = parks;
  host.screen->Feed(before + "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  StartWith({});
  return host;
}

}  // namespace

TEST(Screen, FitsRuleMovesAnItemThatDoesNotFit) {
  FakeHost& host = TerminalAt(1, 1);
  WriteText(std::string(74, '.'));  // cursor at column 75
  WriteText("twelve chars");
  WriteLine("");
  WriteText(std::string(68, '.'));  // column 69: twelve fit exactly
  WriteText("twelve chars");
  FinishOutput();
  EXPECT_EQ(std::string(74, '.'), host.screen->Row(1));
  EXPECT_EQ("twelve chars", host.screen->Row(2));
  EXPECT_EQ(std::string(68, '.') + "twelve chars", host.screen->Row(3));
}

TEST(Screen, NumberItemCountsItsSignAndTrailingBlank) {
  FakeHost& host = TerminalAt(1, 1);
  WriteText(std::string(75, '.'));  // column 76: five left, " 1000 " is six
  WriteNumber(1000);
  WriteText("|");
  WriteLine("");
  WriteText(std::string(74, '.'));  // column 75: six left
  WriteNumber(1000);
  WriteText("|");
  FinishOutput();
  EXPECT_EQ(std::string(75, '.'), host.screen->Row(1));
  EXPECT_EQ(" 1000 |", host.screen->Row(2));
  EXPECT_EQ(std::string(74, '.') + " 1000", host.screen->Row(3));
  EXPECT_EQ("|", host.screen->Row(4));
}

TEST(Screen, PendingWrapAtColumn81) {
  FakeHost& host = TerminalAt(1, 1);
  WriteText(std::string(79, ' '));  // 79 blanks: column 80 of the same row
  MoveToColumn(1);
  WriteText("A");
  WriteText(std::string(79, 'x'));  // ends exactly in column 80
  WriteLine("");                    // only moves to the next row
  WriteText("B");
  WriteLine("");
  WriteLine("");  // at column 1: an empty line
  WriteText(std::string(80, 'y'));
  WriteText("z");  // the pending wrap: z on the next row, item fitting nothing
  FinishOutput();
  EXPECT_EQ(std::string("A").append(79, 'x'), host.screen->Row(1));
  EXPECT_EQ("B", host.screen->Row(2));
  EXPECT_EQ("", host.screen->Row(3));
  EXPECT_EQ(std::string(80, 'y'), host.screen->Row(4));
  EXPECT_EQ("z", host.screen->Row(5));
}

TEST(Screen, LongItemWrapsCharacterByCharacter) {
  FakeHost& host = TerminalAt(1, 1);
  WriteText(std::string(100, 'w'));  // at column 1 the fits rule does nothing
  WriteText("#");
  FinishOutput();
  EXPECT_EQ(std::string(80, 'w'), host.screen->Row(1));
  EXPECT_EQ(std::string(20, 'w') + "#", host.screen->Row(2));
}

TEST(Screen, LineEndOnTheWindowsLastRowScrollsAndKeepsTheBottomRow) {
  FakeHost& host = TerminalAt(24, 1, "\x1B[1;1Htop\x1B[2;1Hsecond\x1B[25;1Hbottom");
  WriteLine("one");
  WriteLine("two");
  FinishOutput();
  EXPECT_EQ("one", host.screen->Row(22));
  EXPECT_EQ("two", host.screen->Row(23));
  EXPECT_EQ("", host.screen->Row(24));
  EXPECT_EQ("bottom", host.screen->Row(25));
  EXPECT_EQ("", host.screen->Row(1));  // top and second scrolled away
  EXPECT_EQ(24, host.screen->CursorRow());
}

TEST(Screen, StartOnTheBottomRowScrollsOnceAndLeavesItAlone) {
  FakeHost& host = TerminalAt(25, 1, "\x1B[24;1Hlast window row\x1B[25;1H$ taviko");
  WriteText("hello");
  FinishOutput();
  EXPECT_EQ("last window row", host.screen->Row(23));
  EXPECT_EQ("hello", host.screen->Row(24));
  EXPECT_EQ("$ taviko", host.screen->Row(25));
}

TEST(Screen, TerminalThatDoesNotAnswerIsTakenAsOnTheBottomRow) {
  FakeHost& host = ResetFakeHost();
  host.answersCursor = false;
  host.screen->Feed("\x1B[25;1Hkept\x1B[3;1H");
  StartWith({});
  WriteText("x");
  FinishOutput();
  EXPECT_EQ("x", host.screen->Row(24));
  EXPECT_EQ("kept", host.screen->Row(25));
}

TEST(Screen, ColoursMapToTheTerminalsSixteenAndBlink) {
  FakeHost& host = TerminalAt(1, 1);
  for (int c = 0; c < 32; ++c) {
    SetForeground(static_cast<float>(c));
    WriteText("#");
  }
  FinishOutput();
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(c & 15, host.screen->Colour(1, c + 1)) << c;
    EXPECT_EQ(c >= 16, host.screen->Blink(1, c + 1)) << c;
  }
  EXPECT_TRUE(host.screen->cursorVisible);  // shown again at the end
}

TEST(Screen, ControlAndHighBytesShowAsCodePageGlyphs) {
  FakeHost& host = TerminalAt(1, 1);
  WriteText(std::string("\x01\x07\x1B\x7F\xE9\xFE\x00|", 8));
  FinishOutput();
  EXPECT_EQ("☺•←⌂Θ■ |", host.screen->Row(1));
  EXPECT_EQ(0, host.screen->bells);

  FakeHost& ascii = ResetFakeHost();
  ascii.utf8 = false;
  StartWith({});
  WriteText("\x01\xE9.");
  FinishOutput();
  EXPECT_EQ("??.", ascii.screen->Row(1));
}

TEST(Screen, CursorHiddenWhileRunningAndShownAtTheEnd) {
  FakeHost& host = TerminalAt(5, 1);
  WriteText("x");
  WaitForKeyOrSecond();  // writes what is held, then waits
  EXPECT_FALSE(host.screen->cursorVisible);
  EXPECT_EQ("x", host.screen->Row(5));
  FinishOutput();
  EXPECT_TRUE(host.screen->cursorVisible);
  EXPECT_EQ(5, host.screen->CursorRow());
  EXPECT_EQ(2, host.screen->CursorColumn());
}

TEST(Screen, BadColumnsAndColoursAreErrors) {
  struct Case {
    void (*call)();
    const char* message;
  } cases[] = {
      {[] { MoveToColumn(0); }, "Illegal function call"},
      {[] { MoveToColumn(81); }, "Illegal function call"},
      {[] { MoveToColumn(0.4f); }, "Illegal function call"},
      {[] { SetForeground(32); }, "Illegal function call"},
      {[] { SetForeground(-1); }, "Illegal function call"},
      {[] { MoveToColumn(32768); }, "Overflow"},
      {[] { SetForeground(-32769); }, "Overflow"},
  };
  for (const Case& c : cases) {
    FakeHost& host = ResetFakeHost();
    host.outputIsTerminal = false;
    host.inputIsTerminal = false;
    StartWith({});
    WriteText("before");
    EXPECT_EQ(1, EndStatusOf(c.call));
    std::string report = std::string("before\r\n") + c.message + " in module TAVIKO   at address ";
    EXPECT_EQ(report, host.written.substr(0, report.size()));
    EXPECT_EQ(std::string::npos, host.written.find("Hit any key"));
  }
}

TEST(Screen, ColumnNumbersRoundToEven) {
  FakeHost& host = TerminalAt(1, 1);
  MoveToColumn(2.5f);  // 2
  WriteText("a");
  MoveToColumn(3.5f);  // 4
  WriteText("b");
  MoveToColumn(80.4f);
  WriteText("c");
  FinishOutput();
  EXPECT_EQ(" a b" + std::string(75, ' ') + "c", host.screen->Row(1));
}

TEST(Screen, StreamFormWhenOutputIsNotATerminal) {
  FakeHost& host = ResetFakeHost();
  host.outputIsTerminal = false;
  StartWith({});
  SetForeground(12);
  WriteText(std::string(77, '.'));
  WriteNumber(5);  // " 5 " fills columns 78 to 80
  WriteText("x");  // nothing is left on the row: a line end first
  Beep();
  MoveToColumn(10);
  WriteLine("\x01");
  FinishOutput();
  EXPECT_EQ(std::string(77, '.') + " 5 \r\nx\a\x01\r\n", host.written);
  EXPECT_EQ(std::string::npos, host.written.find('\x1B'));
}

TEST(Screen, EveryTerminalWidthGetsLinesOf80WithTheRestLeftOut) {
  const std::string line = std::string(48, 'a') + "XY" + std::string(20, 'a');
  for (int columns : {1, 30, 49, 60, 79, 80, 120}) {
    FakeHost& host = ResetFakeHost();
    host.columns = columns;
    StartWith({});
    WriteText(std::string(70, 'a'));
    MoveToColumn(49);  // past the edge of a narrow terminal: no error
    WriteText("XY");
    MoveToColumn(80);
    WriteLine("");
    WriteText("next");
    FinishOutput();
    EXPECT_EQ(line.substr(0, std::min(columns, 80)), host.screen->Row(1)) << columns;
    EXPECT_EQ(std::string("next").substr(0, columns), host.screen->Row(2)) << columns;
  }
}

// The status-like line StatusOnRow24 writes, as its row shows it.
const std::string kStatusRow = "prompt" + std::string(60, '.') + " 5";

// Where the fake terminal's cursor stood: row 24 of 25, a line above it and
// a status-like line in two colours under the cursor.
FakeHost& StatusOnRow24(bool parks = false) {
  FakeHost& host = TerminalAt(23, 1, "", parks);
  SetForeground(10);
  WriteLine("above");
  SetForeground(14);
  WriteText("prompt" + std::string(60, '.'));
  SetForeground(12);
  WriteNumber(5);
  WaitForKeyOrSecond();  // everything written
  return host;
}

TEST(Screen, ResizeDrawsTheCurrentLineAgainAndLeavesNoCopyOnTheBottomRow) {
  FakeHost& host = StatusOnRow24();
  const std::string& status = kStatusRow;
  ResizeFake(20, 40);  // the terminal moves the cursor's row down to row 20
  ASSERT_EQ(20, host.screen->CursorRow());
  PollKey();
  WaitForKeyOrSecond();
  EXPECT_EQ(status.substr(0, 40), host.screen->Row(19));
  EXPECT_EQ("", host.screen->Row(20));
  EXPECT_EQ("above", host.screen->Row(18));
  ResizeFake(20, 80);  // wider again: the whole line is back
  PollKey();
  WriteText("!");
  FinishOutput();
  EXPECT_EQ(status + " !", host.screen->Row(19));
  EXPECT_EQ(14, host.screen->Colour(19, 1));
  EXPECT_EQ(12, host.screen->Colour(19, 68));
  EXPECT_EQ("", host.screen->Row(20));
}

// Changes of size that follow each other closely (a drag) draw the current
// line ten columns shorter than the edge asks, so that the next narrowings,
// which may come before the next drawing, do not split it; once they stop
// it is drawn whole again. Changes further apart draw it to the edge.
TEST(Screen, DuringADragTheCurrentLineIsDrawnShorterAndWholeAgainOnceItStops) {
  struct Case {
    int64_t apartMs;
    size_t shownDuring;
  };
  for (Case c : {Case{100, 39}, Case{399, 39}, Case{400, 49}}) {
    SCOPED_TRACE(c.apartMs);
    FakeHost& host = StatusOnRow24(true);
    const std::string& status = kStatusRow;
    host.now = (host.now / 1000 + 1) * 1000 + 100;  // early in a second
    ResizeFake(25, 60);
    PollKey();
    host.now += c.apartMs;
    ResizeFake(25, 50);
    PollKey();
    WaitForKeyOrSecond();  // drawn; no change for the rest of the second
    EXPECT_EQ(status.substr(0, c.shownDuring), host.screen->Row(24));
    PollKey();
    WaitForKeyOrSecond();
    EXPECT_EQ(status.substr(0, 49), host.screen->Row(24));
    EXPECT_EQ("above", host.screen->Row(23));
    EXPECT_EQ("", host.screen->Row(25));
  }
}

TEST(Screen, ResizeOfATerminalThatRewrapsLinesLeavesOneCopyOfTheCurrentLine) {
  FakeHost& host = StatusOnRow24();
  const std::string& status = kStatusRow;
  // As tmux does: the line's cells past column 40 go onto the next row, and
  // the cursor goes with the cell it stood on (column 70: row 25, column 30).
  ResizeFake(25, 40);
  host.screen->Feed("\x1B[25;1H" + status.substr(40) + " \x1B[25;30H");
  PollKey();
  FinishOutput();
  EXPECT_EQ(status.substr(0, 40), host.screen->Row(24));
  EXPECT_EQ("", host.screen->Row(25));
  EXPECT_EQ("above", host.screen->Row(23));
}

// Between bursts the cursor stands parked on the line's first cell, which
// stays the line's first however a terminal rewraps it, so a redraw after a
// change of width names no row; the part the terminal put on the bottom row
// goes, and the row above is left alone.
TEST(Screen, ParkedResizeOfATerminalThatRewrapsLinesRedrawsWhereTheLineStarts) {
  FakeHost& host = StatusOnRow24(true);
  const std::string& status = kStatusRow;
  ASSERT_EQ(1, host.screen->CursorColumn());
  ASSERT_EQ(24, host.screen->CursorRow());
  ResizeFake(25, 40);
  host.screen->Feed(
      "\x1B"
      "7\x1B[25;1H" +
      status.substr(40) +
      " \x1B"
      "8");  // as tmux rewraps
  size_t before = host.written.size();
  PollKey();
  FinishOutput();
  // The last column stays empty on a terminal narrower than the line.
  EXPECT_EQ(status.substr(0, 39), host.screen->Row(24));
  EXPECT_EQ("", host.screen->Row(25));
  EXPECT_EQ("above", host.screen->Row(23));
  // Nothing names a row: the bottom row is erased with the rows above it,
  // whatever height the terminal has by the time the bytes come.
  std::string redraw = host.written.substr(before);
  redraw = redraw.substr(0, redraw.find(kModeResetSequence));  // the end's own
  EXPECT_EQ(std::string::npos, redraw.find('H')) << redraw;
}

// A terminal made lower keeps the cursor's row and moves the rows above it
// up, so that the parked line stands on the bottom row (VTE, tmux). When it
// is made lower again while the answer to the first change is on its way,
// the program's bytes for the first height come to the second: the line
// still goes up into the window with the rows above it, and no blank row is
// left between them.
TEST(Screen, ALineOnTheBottomRowGoesUpWithTheRowsAboveWhateverHeightTheBytesFind) {
  const std::string& status = kStatusRow;
  for (int first : {3, 4, 6, 12, 20, 24}) {
    for (int then : {first, first - 1, first - 2}) {
      if (then < 2) continue;
      SCOPED_TRACE(std::to_string(first) + " rows, then " + std::to_string(then));
      FakeHost& host = StatusOnRow24(true);
      ResizeFake(first, 80);
      ASSERT_EQ(first, host.screen->CursorRow());
      if (then != first) host.sizeAfterAnswer = {then, 80};
      PollKey();
      WaitForKeyOrSecond();
      PollKey();
      FinishOutput();
      EXPECT_EQ(status, host.screen->Row(then - 1)) << host.screen->Text();
      if (then > 2) {
        EXPECT_EQ("above", host.screen->Row(then - 2)) << host.screen->Text();
      }
      EXPECT_EQ("", host.screen->Row(then)) << host.screen->Text();
    }
  }
}

// A key that comes while the size is still changing may start a run at
// once. tmux tells a height that grows in quick steps late: the terminal is
// asked where its cursor is before the key is answered, and the size read
// again then, so that the run's line goes below the status line where the
// terminal has it, not onto its bottom row.
TEST(Screen, AKeyWhileTheSizeIsChangingTakesTheTerminalsSizeFirst) {
  const std::string& status = kStatusRow;
  FakeHost& host = StatusOnRow24(true);
  ResizeFake(11, 80);
  EXPECT_EQ("", PollKey());  // the change taken; the size may change again
  host.keys.push_back({host.now + 10, " "});
  WaitForKeyOrSecond();
  ASSERT_EQ(status, host.screen->Row(10));
  // One row higher, the rows moved down with a row from the history, and
  // told only after the cursor question; the key comes then.
  host.screen->Resize(12, 80);
  host.screen->Feed("\x1B[1;1H\x1B[L\x1B[11;1H");
  ASSERT_EQ(status, host.screen->Row(11));
  host.sizeBeforeAnswer = {12, 80};
  EXPECT_EQ(" ", PollKey());
  WriteLine("");
  WriteLine("Running");
  FinishOutput();
  // Two line ends from the window's last row: the rows scrolled up twice.
  EXPECT_EQ(status, host.screen->Row(9)) << host.screen->Text();
  EXPECT_EQ("Running", host.screen->Row(10)) << host.screen->Text();
  EXPECT_EQ("", host.screen->Row(11)) << host.screen->Text();
  EXPECT_EQ("", host.screen->Row(12)) << host.screen->Text();
}

// The erase that takes the bottom row with the rows above it never starts
// from the screen's first cell: tmux and GNU screen take that for a
// clearing of the screen, and keep the rows it clears in their history (a
// gap of blank rows in the log). GNU screen, made low and narrow, moves the
// parked line up to row 1.
TEST(Screen, TheBottomRowIsNeverErasedFromTheScreensFirstCell) {
  // Sizes at which the rest of the line, rewrapped, reaches the bottom row.
  struct Size {
    int rows, columns;
  } sizes[] = {{2, 40}, {3, 20}, {3, 30}, {4, 20}};
  for (Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    FakeHost& host = StatusOnRow24(true);
    ResizeFake(size.rows, size.columns);
    host.screen->Feed("\x1B[1;1H");
    size_t before = host.written.size();
    PollKey();
    FinishOutput();
    std::string bytes = host.written.substr(before);
    // The bytes again, on a terminal of the same size with its cursor at row
    // 1: where each erase to the screen's end starts.
    TerminalScreen replay(size.rows, size.columns);
    replay.Feed("\x1B[1;1H");
    size_t erases = 0;
    for (size_t at = 0, next; (next = bytes.find("\x1B[J", at)) != std::string::npos;
         at = next + 3) {
      replay.Feed(bytes.substr(at, next - at));
      EXPECT_FALSE(replay.CursorRow() == 1 && replay.CursorColumn() == 1) << bytes;
      replay.Feed("\x1B[J");
      ++erases;
    }
    EXPECT_GT(erases, 0u) << bytes;
  }
}

// An answer from below the bottom row of the size the program read came
// from a size the terminal took after it: the size is read again and the
// cursor asked for again, and the window is the new size's.
TEST(Screen, AnAnswerBelowTheBottomRowIsAskedForAgainAtTheSizeReadAgain) {
  const std::string& status = kStatusRow;
  FakeHost& host = StatusOnRow24(true);
  ResizeFake(15, 80);
  ASSERT_EQ(15, host.screen->CursorRow());
  // The terminal grows again before it answers, and takes the rows above
  // back from its history: the line moves down with them. The program
  // reads that size only after the answer.
  host.screen->Resize(31, 80);
  host.screen->Feed("\x1B[1;1H\x1B[9L\x1B[24;1H");
  ASSERT_EQ(status, host.screen->Row(24));
  host.sizeBeforeAnswer = {31, 80};
  size_t before = host.written.size();
  PollKey();
  WaitForKeyOrSecond();
  std::string takeOver = host.written.substr(before);
  EXPECT_NE(std::string::npos, takeOver.find("\x1B[1;30r")) << takeOver;
  EXPECT_EQ(std::string::npos, takeOver.find("\x1B[1;14r")) << takeOver;
  PollKey();
  FinishOutput();
  EXPECT_EQ(status, host.screen->Row(24)) << host.screen->Text();
  EXPECT_EQ("above", host.screen->Row(23)) << host.screen->Text();
  EXPECT_EQ("", host.screen->Row(25)) << host.screen->Text();
}

// A terminal that cuts lines rather than rewrapping them (xterm, st) keeps
// the cursor on the line's row, however many rows the line would take at
// the new width: the row above is left alone.
TEST(Screen, ALineCutByATerminalThatDoesNotRewrapStaysOnItsRow) {
  const std::string& status = kStatusRow;
  for (int columns : {20, 30, 40}) {
    SCOPED_TRACE(columns);
    FakeHost& host = StatusOnRow24(true);
    ResizeFake(25, columns);
    PollKey();
    FinishOutput();
    EXPECT_EQ(status.substr(0, static_cast<size_t>(columns - 1)), host.screen->Row(24));
    EXPECT_EQ("above", host.screen->Row(23));
    EXPECT_EQ("", host.screen->Row(25));
  }
}

// kitty, when a narrowing moves rows up into its history to make room for
// the rest of the cursor's line, gives the cursor the row it had before the
// move: a row of the line's rest, or the bottom row. Where the rows the line
// takes would not fit below the row answered, the line is found ending on
// the bottom row, and drawn again from its first row; the row above it stays.
// So too where the height changed with the width.
TEST(Screen, AParkedLineWhoseRestCannotFitBelowTheAnswerIsFoundEndingOnTheBottomRow) {
  const std::string& status = kStatusRow;
  struct Case {
    int columns;
    int answeredRow;
    int height = 25;
  } cases[] = {{40, 25}, {30, 24}, {30, 25}, {40, 12, 12}, {30, 11, 12}, {30, 12, 12}, {40, 9, 9}};
  for (Case c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.height) +
                 " rows, row " + std::to_string(c.answeredRow));
    FakeHost& host = StatusOnRow24(true);
    host.countsCursorBeforeScrolling = true;
    ResizeFake(c.height, c.columns);
    // The line rewrapped as kitty does, its last row the bottom row.
    int rows = (static_cast<int>(status.size()) + c.columns - 1) / c.columns;
    int first = c.height + 1 - rows;
    std::string rewrap = "[" + std::to_string(first - 1) + ";1Habove";
    for (int r = 0; r < rows; ++r)
      rewrap += "[" + std::to_string(first + r) + ";1H" +
                status.substr(static_cast<size_t>(r * c.columns), static_cast<size_t>(c.columns));
    host.screen->Feed(rewrap + "[" + std::to_string(c.answeredRow) + ";1H");
    PollKey();
    FinishOutput();
    EXPECT_EQ(status.substr(0, static_cast<size_t>(c.columns - 1)), host.screen->Row(first));
    for (int r = first + 1; r <= c.height; ++r) EXPECT_EQ("", host.screen->Row(r)) << r;
    EXPECT_EQ("above", host.screen->Row(first - 1));
  }
}

// During a drag, a change of width can reach the terminal after the program
// drew for the last width it knew, and before it hears of it. A line that
// the program then leaves with a line end is drawn again from its first row,
// from the right, so that it shows cut at the terminal's real edge (no cell
// of the line's rest in its last column), and the next line starts on a row
// of its own: one that stood parked as the change came, and one drawn whole
// and left in the burst that came after it.
TEST(Screen, ALineLeftAfterAChangeOfWidthNotYetSeenIsCutAtTheTerminalsEdge) {
  const std::string status = "['Q' to quit. <space> to force] Counting down... 27";
  for (int columns : {10, 20, 39, 48, 50, 51, 52, 60, 79}) {
    SCOPED_TRACE(columns);
    FakeHost& host = TerminalAt(5, 1, "", true);
    SetForeground(14);
    WriteText(status.substr(0, 48));
    SetForeground(12);
    WriteText(status.substr(48));
    WaitForKeyOrSecond();
    ResizeFake(25, 79);  // the drag begins
    PollKey();
    host.screen->Resize(25, columns);  // not yet said
    SetForeground(11);
    WriteLine("");
    // A line drawn whole and left in the same burst.
    const std::string settings = "BBS-name: HELLO   Time delay: 30 ";
    WriteLine(settings);
    WriteText("next");
    FinishOutput();
    // Cut at the real edge, or one column before it where the program knew
    // of a terminal narrower than the line (here: at the line end that
    // draws it again, it did not yet).
    std::string shown = host.screen->Row(5);
    EXPECT_TRUE(shown == status.substr(0, static_cast<size_t>(columns)) ||
                shown == status.substr(0, static_cast<size_t>(columns) - 1))
        << shown;
    std::string cut = settings.substr(0, static_cast<size_t>(columns));
    EXPECT_EQ(cut.substr(0, cut.find_last_not_of(' ') + 1), host.screen->Row(6));
    EXPECT_EQ("next", host.screen->Row(7).substr(0, 4));
    EXPECT_EQ(columns >= 50 ? 12 : 14, host.screen->Colour(5, std::min(columns, 49)));
  }
}

TEST(Screen, ContinueDrawsTheCurrentLineWhereTheCursorNowIs) {
  FakeHost& host = StatusOnRow24();
  // While the program was stopped a shell wrote its lines.
  host.screen->Feed(std::string(kReleaseSequence) + "\r\n[1]+  Stopped\r\n$ fg\r\n");
  host.changes |= HostChangeContinued;
  PollKey();
  FinishOutput();
  EXPECT_EQ("$ fg", host.screen->Row(23));
  EXPECT_EQ("prompt" + std::string(60, '.') + " 5", host.screen->Row(24));
  EXPECT_EQ(12, host.screen->Colour(24, 68));
  EXPECT_TRUE(host.screen->cursorVisible);
}

// Output the terminal did not take was given up: once it takes output
// again, the last three lines the program ended and the current one are
// drawn again, with their colours, from a row of their own below where the
// terminal's cursor stands, and nothing else is touched.
TEST(Screen, AfterLostOutputTheRecentLinesAndTheCurrentOneAreDrawnAgain) {
  for (bool parks : {false, true}) {
    SCOPED_TRACE(parks ? "parks" : "does not park");
    FakeHost& host = TerminalAt(1, 1, "", parks);
    SetForeground(10);
    WriteLine("older");
    WriteLine("one");
    WriteLine("");
    SetForeground(9);
    WriteLine("three");
    SetForeground(14);
    WriteText("prompt");
    SetForeground(12);
    WriteNumber(5);
    WaitForKeyOrSecond();
    // What the terminal shows: the start of a line that was cut off, with
    // its cursor after it.
    host.screen->Feed("\x1B[2J\x1B[10;1Hjun");
    host.changes |= HostChangeOutputLost;
    PollKey();
    FinishOutput();
    EXPECT_EQ("jun", host.screen->Row(10));
    EXPECT_EQ("one", host.screen->Row(11));
    EXPECT_EQ("", host.screen->Row(12));
    EXPECT_EQ("three", host.screen->Row(13));
    EXPECT_EQ("prompt 5", host.screen->Row(14));
    EXPECT_EQ(10, host.screen->Colour(11, 1));
    EXPECT_EQ(9, host.screen->Colour(13, 1));
    EXPECT_EQ(12, host.screen->Colour(14, 8));
    EXPECT_EQ(14, host.screen->CursorRow());
    // The model goes on where it was.
    WriteText("!");
    FinishOutput();
    EXPECT_EQ("prompt 5 !", host.screen->Row(14));
  }
}

TEST(Screen, NarrowTerminalCutsTheLineInsteadOfWrapping) {
  FakeHost& host = ResetFakeHost();
  host.columns = 20;
  StartWith({});
  WriteText(std::string(30, 'n'));
  WriteLine("");
  WriteText("next");
  FinishOutput();
  EXPECT_EQ(std::string(20, 'n'), host.screen->Row(1));
  EXPECT_EQ("next", host.screen->Row(2));  // the line's other ten were left out
}

// Blanks that reach the line's end erase the rest of the row, which VTE
// drops from the row; an erase of a count there would leave the row as long
// as the terminal, split in two at the next narrowing. Blanks with the
// program's text right of them are written as characters: kitty drops an
// erased cell that ends a row of a line it rewraps.
// Blanks that end the line are erased rather than written, so that they are
// no content for a terminal that rewraps: to the row's end on a row that came
// in by a scroll, and just their own cells on a row that may hold others'
// (a board's character in column 80 stays, as the PC changes only the cells
// it writes). Blanks with the program's text right of them are written.
TEST(Screen, BlanksThatEndTheLineAreErasedOnlyOverTheirOwnCellsOthersAreWritten) {
  FakeHost& host = TerminalAt(1, 1, "\x1B[1;80Hb\x1B[2;80Hc");
  WriteText("old status text");
  MoveToColumn(1);
  WriteText(std::string(79, ' '));  // a row's blanking, as the countdown does it
  WriteLine("");
  WriteText("left");
  MoveToColumn(30);
  WriteText("right");
  MoveToColumn(1);
  WriteText(std::string(4, ' '));  // over "left", with "right" beyond
  WriteLine("");
  WriteText(std::string(80, 'x'));
  MoveToColumn(1);
  WriteText(std::string(79, ' '));  // to column 79, with the x of column 80 beyond
  FinishOutput();
  EXPECT_EQ(std::string(79, ' ') + "b", host.screen->Row(1));
  EXPECT_EQ(std::string(29, ' ') + "right" + std::string(45, ' ') + "c", host.screen->Row(2));
  EXPECT_EQ(std::string(79, ' ') + "x", host.screen->Row(3));
  EXPECT_NE(std::string::npos, host.written.find("\x1B[1G\x1B[79X\x1B[79C")) << host.written;
  EXPECT_NE(std::string::npos, host.written.find("\x1B[1G    ")) << host.written;
  EXPECT_NE(std::string::npos, host.written.find(std::string(79, ' '))) << host.written;
  EXPECT_EQ(std::string::npos, host.written.find("\x1B[K")) << host.written;

  // On the window's last row, the row the next line end scrolls in is blank.
  FakeHost& bottom = TerminalAt(24, 1, "\x1B[24;80Hb");
  WriteLine("on the last row");
  WriteText("old status text");
  MoveToColumn(1);
  WriteText(std::string(79, ' '));
  FinishOutput();
  EXPECT_EQ("on the last row" + std::string(64, ' ') + "b", bottom.screen->Row(23));
  EXPECT_EQ("", bottom.screen->Row(24));
  EXPECT_NE(std::string::npos, bottom.written.find("\x1B[1G\x1B[K\x1B[79C")) << bottom.written;
}

// A row's bytes are stored by a copy and its colours by a fill that move a
// few bytes by overlapping words: every length a row can take, at places
// that start words unaligned, changes those bytes alone.
TEST(ScreenLine, CopyAndFillChangeExactlyTheirBytesAtEveryLength) {
  char from[80];
  for (size_t i = 0; i < sizeof from; ++i) from[i] = static_cast<char>('A' + i % 26);
  for (size_t length = 0; length <= 80; ++length) {
    for (size_t place : {0, 1, 3, 7}) {
      char to[96];
      std::fill(std::begin(to), std::end(to), '#');
      CopyBytes(to + place, from, length);
      signed char colours[96];
      std::fill(std::begin(colours), std::end(colours), static_cast<signed char>(-1));
      FillBytes(colours + place, 12, length);
      for (size_t i = 0; i < sizeof to; ++i) {
        bool inside = i >= place && i < place + length;
        ASSERT_EQ(inside ? from[i - place] : '#', to[i]) << length << " at " << place;
        ASSERT_EQ(inside ? 12 : -1, colours[i]) << length << " at " << place;
      }
    }
  }
}
