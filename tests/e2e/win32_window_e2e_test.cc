// taviko.exe in wine's real console window (wineconsole on an Xvfb server),
// driven by X key and window events: the console's buffer, its window and its
// scrollback, which a pseudo-terminal cannot show. The buffer is read by the
// helper console_modes.exe, attached to taviko.exe's console from outside.
// tests/host/win32/run.sh runs these with TAVIKO_WIN32_EXE and TAVIKO_WIN32_MODES
// set; without them, or without Xvfb and xdotool, they are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell_command.h"
#include "x_server.h"

namespace {

const char* Exe() { return getenv("TAVIKO_WIN32_EXE"); }
const char* Helper() { return getenv("TAVIKO_WIN32_MODES"); }

// The standard output of a shell command, its last line end cut.
std::string Output(const std::string& command) {
  std::string text = ShellOutput(command);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The console's buffer as the helper dumps it. Rows count from 0.
struct Buffer {
  int columns = 0, rows = 0;
  int left = 0, top = 0, right = -1, bottom = -1;
  int cursorColumn = 0, cursorRow = 0;
  unsigned inputCodePage = 0, outputCodePage = 0;
  std::vector<std::string> lines;  // rows 0 to the window's bottom
  // Each row's attributes, a cell's as two hexadecimal digits.
  std::vector<std::string> attributes;

  // The attribute of a cell; -1 outside the buffer as read.
  int Attribute(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(attributes.size()) ||
        2 * column + 2 > static_cast<int>(attributes[row].size()))
      return -1;
    return std::stoi(attributes[row].substr(2 * column, 2), nullptr, 16);
  }

  int Height() const { return bottom - top + 1; }
  int Width() const { return right - left + 1; }
  std::string Row(int row) const {
    return row >= 0 && row < static_cast<int>(lines.size()) ? lines[row] : "";
  }
  // Where `text` first starts a row from `from` on; -1 when it does not.
  int Find(const std::string& text, int from = 0) const {
    for (int row = std::max(from, 0); row < static_cast<int>(lines.size()); ++row)
      if (lines[row].compare(0, text.size(), text) == 0) return row;
    return -1;
  }
  std::string Text() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

// The buffer as the helper dumped it to `file` (and `file`.attr).
Buffer ReadDump(const std::string& file) {
  Buffer b;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return b;
  std::sscanf(line.c_str(), "buffer %d %d window %d %d %d %d cursor %d %d cp %u %u", &b.columns,
              &b.rows, &b.left, &b.top, &b.right, &b.bottom, &b.cursorColumn, &b.cursorRow,
              &b.inputCodePage, &b.outputCodePage);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    b.lines.push_back(line);
  }
  std::ifstream colours(file + ".attr");
  while (std::getline(colours, line)) b.attributes.push_back(line);
  return b;
}

// One real console window with taviko.exe in it, on an X server of its own.
// With `before`, the window runs cmd, which carries out `before` (a cmd
// command line), then taviko.exe, then dumps its console to after.txt once
// taviko.exe has ended.
class ConsoleWindow {
 public:
  explicit ConsoleWindow(const std::string& arguments, const std::string& before = "") {
    folder_ = "/tmp/taviko-window-" + std::to_string(getpid());
    mkdir(folder_.c_str(), 0755);
    std::ofstream(folder_ + "/DUMP.BAT") << "@echo a board's line\r\n";
    // A name of its own, so that no other taviko.exe in the wine prefix is
    // taken for it.
    exe_ = "taviko-" + std::to_string(getpid()) + ".exe";
    system(("cp " + std::string(Helper()) + " " + folder_ + "/ && cp " + Exe() + " " + folder_ +
            "/" + exe_)
               .c_str());
    StartServer();
    std::string command = exe_ + " " + arguments;
    title_ = "taviko";
    if (!before.empty()) {
      command = "cmd /c \"" + before + " & " + command + " & console_modes dump after.txt\"";
      title_ = "cmd";  // the window has the title of the program it started
    }
    Shell("cd " + folder_ + " && (/usr/lib/wine/wine64 wineconsole " + command +
          " >/dev/null 2>&1 &)");
    for (int i = 0; i < 600 && window_.empty(); ++i) {
      window_ = Output(Env() + "xdotool search --onlyvisible --name " + title_ +
                       " 2>/dev/null | head -1");
      if (window_.empty()) Pause(0.1);
    }
  }
  ~ConsoleWindow() {
    if (!window_.empty() && !Gone(0)) {
      // Still there: quit, then make sure.
      Key("q");
      Pause(0.5);
      Key("y");
      Gone(10);
    }
    Shell("pkill -f " + exe_);
    // The wine server and its desktop end before the X server: a desktop
    // left behind would keep the next window from showing on the next one.
    Shell("timeout 30 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k");
    StopXServer(server_);
    system(("rm -rf " + folder_).c_str());
  }

  const std::string& Folder() const { return folder_; }
  bool Shown() const { return !window_.empty(); }
  void Key(const std::string& key) {
    Shell("xdotool key --window " + window_ + " " + key + " 2>/dev/null");
  }
  // Makes the window about `columns` by `rows` cells, in pixels scaled by
  // the size of a cell as the window first showed them.
  void Resize(int columns, int rows) {
    if (cellWidth_ == 0) {
      Buffer b = Read();
      std::string geometry = Output(Env() + "xdotool getwindowgeometry --shell " + window_);
      int width = 0, height = 0;
      std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width);
      std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height);
      cellWidth_ = static_cast<double>(width) / std::max(1, b.Width());
      cellHeight_ = static_cast<double>(height) / std::max(1, b.Height());
    }
    Shell("xdotool windowsize " + window_ + " " +
          std::to_string(static_cast<int>(columns * cellWidth_ + 0.5)) + " " +
          std::to_string(static_cast<int>(rows * cellHeight_ + 0.5)) + " 2>/dev/null");
  }
  // The console's buffer now; empty when it could not be read.
  Buffer Read() {
    std::string file = folder_ + "/watch.txt";
    unlink(file.c_str());
    Shell("cd " + folder_ + " && /usr/lib/wine/wine64 console_modes.exe watch " + exe_ +
          " watch.txt");
    return ReadDump(file);
  }
  // The buffer as cmd's dump after taviko.exe had ended left it, waiting for
  // it up to `seconds`; empty when there is none.
  Buffer ReadAfterEnd(double seconds = 20) {
    std::string file = folder_ + "/after.txt";
    for (double waited = 0; access((file + ".attr").c_str(), F_OK) != 0 && waited < seconds;
         waited += 0.2)
      Pause(0.2);
    Pause(0.3);  // the dump may still be writing
    return ReadDump(file);
  }
  // Resizes the window until `done` holds of the buffer: wine now and then
  // misses a size that comes while it redraws.
  Buffer ResizeUntil(int columns, int rows, const std::function<bool(const Buffer&)>& done) {
    Buffer b;
    for (int attempt = 0; attempt < 4; ++attempt) {
      Resize(columns, rows);
      b = ReadUntil(done, 5);
      if (done(b)) break;
    }
    return b;
  }
  // Reads the buffer until `done` holds of it, for at most `seconds`.
  Buffer ReadUntil(const std::function<bool(const Buffer&)>& done, double seconds = 20) {
    Buffer b = Read();
    for (double waited = 0; !done(b) && waited < seconds; waited += 0.2) {
      Pause(0.2);
      b = Read();
    }
    return b;
  }
  // Whether the window is gone within `seconds`.
  bool Gone(double seconds) {
    for (double waited = 0;; waited += 0.2) {
      if (Output(Env() + "xdotool search --onlyvisible --name " + title_ + " 2>/dev/null").empty())
        return true;
      if (waited >= seconds) return false;
      Pause(0.2);
    }
  }

 private:
  void StartServer() { server_ = StartXServer(&display_); }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  void Shell(const std::string& command) {
    // Arguments beyond ASCII reach wine in UTF-8.
    std::string full = "export DISPLAY=" + display_ + " WINEDEBUG=-all LC_ALL=C.UTF-8; " + command;
    (void)!system(full.c_str());
  }

  std::string folder_, exe_, display_, window_, title_;
  double cellWidth_ = 0, cellHeight_ = 0;
  pid_t server_ = -1;
};

const std::string kStatus = "['Q' to quit. <space> to force] Counting down...";

// Forces runs until the buffer shows "Run # `last` complete.." under the
// status line of the countdown that follows it.
Buffer ForceRuns(ConsoleWindow& w, int first, int last) {
  Buffer b;
  for (int run = first; run <= last; ++run) {
    w.Key("space");
    std::string report = "Run # " + std::to_string(run) + " complete..";
    b = w.ReadUntil([&](const Buffer& now) {
      // The status line may be cut at a narrow window's edge.
      int at = now.Find(report);
      return at >= 0 && now.Find(kStatus.substr(0, 30), at) > at;
    });
  }
  return b;
}

const std::string kSettings = "BBS-name: DUMP.BAT   Time delay: 60";

// The log in the buffer reads as the log: the first run's report, then for
// each later run the rows a run adds, in order, and the countdown after the
// last; the status line stands on a text row of the window, at column 0.
void ExpectWholeLog(const Buffer& b, int runs) {
  int at = b.Find("Run # 1 complete..");
  ASSERT_GE(at, 0) << b.Text();
  for (int run = 2; run <= runs; ++run) {
    std::vector<std::string> rows = {"",
                                     kSettings,
                                     kStatus,
                                     "Running 'DUMP.BAT'...",
                                     "a board's line",
                                     "Run # " + std::to_string(run) + " complete.."};
    for (const std::string& row : rows) {
      ++at;
      // A status line drawn while the window was narrower may stay cut.
      std::string now = b.Row(at);
      bool cut = row == kStatus && now.size() >= 20 && row.compare(0, now.size(), now) == 0;
      ASSERT_TRUE(cut || now.rfind(row, 0) == 0)
          << "row " << at << " of the buffer, in the log of run " << run << "\n"
          << b.Text();
    }
  }
  ASSERT_EQ("", b.Row(at + 1)) << b.Text();
  ASSERT_EQ(kSettings, b.Row(at + 2)) << b.Text();
  int status = at + 3;
  ASSERT_EQ(0, b.Row(status).rfind(kStatus, 0)) << b.Text();
  EXPECT_GE(status, b.top) << b.Text();
  EXPECT_LT(status, b.bottom) << "the status line must stand on a text row\n" << b.Text();
  EXPECT_EQ(0, b.left);
}

}  // namespace

#define SKIP_WITHOUT_WINDOW()                                                               \
  if (!Exe() || !Helper()) GTEST_SKIP() << "tests/host/win32/run.sh sets TAVIKO_WIN32_EXE"; \
  SKIP_WITHOUT_PROGRAM("Xvfb");                                                             \
  SKIP_WITHOUT_PROGRAM("xdotool")

TEST(Win32Window, TheLogStaysInTheBufferAboveTheWindowAndItsBottomRowIsKept) {
  SKIP_WITHOUT_WINDOW();
  ConsoleWindow w("dump.bat/60");
  ASSERT_TRUE(w.Shown());
  Buffer start = w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
  ASSERT_GT(start.rows, start.Height()) << "the console's buffer is no taller than its window";
  std::string bottomRow = start.Row(start.bottom);
  // Enough runs for the log to pass the window's top: each adds five rows.
  int runs = start.Height() / 5 + 2;
  Buffer b = ForceRuns(w, 1, runs);
  ExpectWholeLog(b, runs);
  EXPECT_GT(b.top, 0) << "the window did not move down the buffer\n" << b.Text();
  EXPECT_EQ(start.Height(), b.Height());
  EXPECT_EQ(bottomRow, b.Row(b.bottom)) << b.Text();
  // The banner is still at the buffer's top, where the log began.
  EXPECT_GE(b.Find("BBS auto-restarter  V1.0"), 0) << b.Text();
}

TEST(Win32Window, AChangeOfTheWindowsSizeErasesNoLineAndLeavesTheViewAtColumnZero) {
  SKIP_WITHOUT_WINDOW();
  ConsoleWindow w("dump.bat/60");
  ASSERT_TRUE(w.Shown());
  w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
  // 80 by 25, whatever size the console kept from an earlier window.
  ASSERT_EQ(25, w.ResizeUntil(80, 25, [](const Buffer& b) { return b.Height() == 25; }).Height());
  Buffer full = ForceRuns(w, 1, 6);
  ExpectWholeLog(full, 6);
  // Lower: the console keeps the window's top, so the status line is below
  // it until the window is moved.
  Buffer lower = w.ResizeUntil(80, 15, [&](const Buffer& b) {
    int status = b.Find(kStatus, b.Find("Run # 6 complete.."));
    return b.Height() < full.Height() && status >= b.top && status < b.bottom;
  });
  EXPECT_LT(lower.Height(), full.Height());
  ExpectWholeLog(lower, 6);
  // Narrower than the status line, then wide again: the view stays at
  // column 0 and no line is drawn twice or moved sideways.
  w.ResizeUntil(45, 25, [](const Buffer& b) { return b.Width() < 49; });
  Buffer narrow = ForceRuns(w, 7, 7);
  EXPECT_LT(narrow.Width(), 49);
  EXPECT_EQ(0, narrow.left);
  EXPECT_GE(narrow.Width(), static_cast<int>(kSettings.size()));
  // A little wider than 80 columns: at exactly 80 wine may keep a scroll bar.
  w.ResizeUntil(85, 25, [](const Buffer& b) { return b.Width() >= 80; });
  Buffer wide = ForceRuns(w, 8, 8);
  EXPECT_GE(wide.Width(), 80);
  ExpectWholeLog(wide, 8);
  for (const std::string& line : wide.lines) {
    EXPECT_EQ(line.find(kStatus.substr(0, 20)), line.rfind(kStatus.substr(0, 20))) << wide.Text();
    EXPECT_TRUE(line.empty() || line[0] != ' ' || line.find_first_not_of(' ') < 12)
        << "moved sideways: " << line;
  }
}

namespace {

// Every cell of rows `first` to `last` whose attribute does not satisfy
// `good`, as "row:column=attribute", the first few.
std::string CellsNot(const Buffer& b, int first, int last, const std::function<bool(int)>& good) {
  std::string bad;
  int found = 0;
  for (int row = first; row <= last; ++row)
    for (int column = 0; column < b.columns; ++column) {
      int a = b.Attribute(row, column);
      if (good(a) || ++found > 8) continue;
      char cell[32];
      std::snprintf(cell, sizeof cell, " %d:%d=%02x", row, column, a);
      bad += cell;
    }
  return bad;
}

}  // namespace

TEST(Win32Window, AColouredConsoleKeepsItsColoursInEveryRowTheProgramWritesOrScrollsIn) {
  SKIP_WITHOUT_WINDOW();
  // White on blue, as `color 1f` and `cls` leave a console.
  ConsoleWindow w("dump.bat/60", "color 1f & cls");
  ASSERT_TRUE(w.Shown());
  Buffer start = w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
  ASSERT_GE(start.Find(kStatus), 0) << start.Text();
  // Enough runs for the log to pass the window's bottom: the window moves
  // down the buffer and every row below its old bottom is scrolled in.
  Buffer b = ForceRuns(w, 1, start.Height() / 5 + 2);
  ASSERT_GT(b.top, 0) << b.Text();
  EXPECT_EQ("", CellsNot(b, 0, b.bottom, [](int a) { return (a & 0xF0) == 0x10; }))
      << "cells off the operator's background\n"
      << b.Text();
  int settings = b.Find(kSettings, b.Find("Run # 1 complete.."));
  ASSERT_GT(settings, 0) << b.Text();
  EXPECT_EQ(0x1a, b.Attribute(settings, 0));      // light green on blue
  EXPECT_EQ(0x1f, b.Attribute(settings + 3, 0));  // the board's own line
  w.Key("q");
  Pause(0.5);
  w.Key("y");
  Buffer after = w.ReadAfterEnd();
  int done = after.Find("BBS run done....");
  ASSERT_GT(done, 0) << after.Text();
  // The closing line and the blank one after it are in the starting colour,
  // the console's own.
  EXPECT_EQ("", CellsNot(after, done, done + 1, [](int a) { return a == 0x1f; })) << after.Text();
}

TEST(Win32Window, ABoardsCodePagesArePutBackAfterEachRunAndAtTheEnd) {
  SKIP_WITHOUT_WINDOW();
  ConsoleWindow w("chcp.bat/60", "cls");
  ASSERT_TRUE(w.Shown());
  // The board sets both code pages to 65001, as `chcp 65001` does.
  std::ofstream(w.Folder() + "/CHCP.BAT") << "@console_modes chcp\r\n@echo a board's line\r\n";
  Buffer start = w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
  ASSERT_NE(0u, start.outputCodePage) << start.Text();
  ASSERT_NE(65001u, start.outputCodePage);
  Buffer b = ForceRuns(w, 1, 2);
  ASSERT_GE(b.Find("a board's line"), 0) << b.Text();
  EXPECT_EQ(start.inputCodePage, b.inputCodePage);
  EXPECT_EQ(start.outputCodePage, b.outputCodePage);
  w.Key("q");
  Pause(0.5);
  w.Key("y");
  Buffer after = w.ReadAfterEnd();
  ASSERT_GE(after.Find("BBS run done...."), 0) << after.Text();
  EXPECT_EQ(start.inputCodePage, after.inputCodePage);
  EXPECT_EQ(start.outputCodePage, after.outputCodePage);
}

TEST(Win32Window, BoardNamesBeyondAsciiShowInCodePage437AndRunAsTyped) {
  SKIP_WITHOUT_WINDOW();
  struct Case {
    const char* typed;
    const char* file;
    const char* shown;  // code page 437 has É and é, not Д
    const char* line;
  } cases[] = {
      {"É.bat/60", "É.BAT", "É.BAT", "board E acute ran"},
      {"é.bat/60", "é.BAT", "é.BAT", "board e acute ran"},
      {"Д.bat/60", "Д.BAT", "?.BAT", "board De ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleWindow w(c.typed);
    ASSERT_TRUE(w.Shown());
    std::ofstream(w.Folder() + "/" + c.file) << "@echo " << c.line << "\r\n";
    std::string settings = std::string("BBS-name: ") + c.shown + "   Time delay: 60";
    Buffer start = w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
    EXPECT_GE(start.Find(settings), 0) << start.Text();
    Buffer b = ForceRuns(w, 1, 1);
    int running = b.Find(std::string("Running '") + c.shown + "'...");
    ASSERT_GE(running, 0) << b.Text();
    EXPECT_EQ(c.line, b.Row(running + 1)) << b.Text();
  }
}

// With the log filling the console's whole buffer, so that every line end
// scrolls the buffer itself, drags of the window's width and height during
// the countdown leave no copy of the status line and lose no line: the rows
// above the live countdown read as the log of the runs before it.
TEST(Win32Window, DragsWithTheBufferFullLeaveNoCopyOfTheStatusLine) {
  SKIP_WITHOUT_WINDOW();
  // A delay long enough that no run comes by itself meanwhile.
  ConsoleWindow w("dump.bat/900");
  const std::string settings = "BBS-name: DUMP.BAT   Time delay: 900";
  ASSERT_TRUE(w.Shown());
  Buffer start = w.ReadUntil([](const Buffer& b) { return b.Find(kStatus) >= 0; }, 60);
  ASSERT_GE(start.rows, 25) << start.Text();
  // Each run adds six rows: enough runs to fill the buffer and scroll it.
  int runs = start.rows / 6 + 4;
  Buffer full = ForceRuns(w, 1, runs);
  ASSERT_GE(full.Find("Run # " + std::to_string(runs) + " complete.."), start.rows - 12)
      << full.Text();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> width(40, 100), height(10, 30), pause(20, 60);
  for (int drag = 0; drag < 3; ++drag) {
    for (int step = 0; step < 8; ++step) {
      w.Resize(width(random), height(random));
      Pause(pause(random) / 1000.0);
    }
    w.ResizeUntil(85, 25, [](const Buffer& b) { return b.Width() >= 80 && b.Height() == 25; });
    Buffer b = w.ReadUntil([](const Buffer& now) { return now.Find(kStatus) >= 0; });
    // The last run's report, then the countdown; the runs before it above.
    int report = b.Find("Run # " + std::to_string(runs) + " complete..");
    ASSERT_GE(report, 0) << b.Text();
    EXPECT_EQ("", b.Row(report + 1)) << b.Text();
    EXPECT_EQ(settings, b.Row(report + 2)) << b.Text();
    EXPECT_EQ(0u, b.Row(report + 3).rfind(kStatus, 0)) << b.Text();
    for (int row = report + 4; row < static_cast<int>(b.lines.size()); ++row)
      EXPECT_EQ("", b.Row(row)) << "row " << row << " below the countdown\n" << b.Text();
    for (int run = runs, at = report; run > runs - 4; --run, at -= 6) {
      EXPECT_EQ("Run # " + std::to_string(run) + " complete..", b.Row(at)) << b.Text();
      EXPECT_EQ("a board's line", b.Row(at - 1)) << b.Text();
      EXPECT_EQ(0u, b.Row(at - 3).rfind(kStatus.substr(0, 20), 0)) << b.Text();
    }
  }
}
