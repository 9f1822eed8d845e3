// taviko.exe in wine's real console window (wineconsole on an Xvfb server),
// driven by X key and window events: the console's buffer, its window and its
// scrollback, which a pseudo-terminal cannot show. The buffer is read by the
// helper console_modes.exe, attached to taviko.exe's console from outside.
// tests/win32/run.sh runs these with TAVIKO_WIN32_EXE and TAVIKO_WIN32_MODES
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
#include <string>
#include <vector>

#include "shell_command.h"

namespace {

const char* Exe() { return getenv("TAVIKO_WIN32_EXE"); }
const char* Helper() { return getenv("TAVIKO_WIN32_MODES"); }

bool Have(const char* program) {
  return system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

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
  std::vector<std::string> lines;  // rows 0 to the window's bottom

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

// One real console window with taviko.exe in it, on an X server of its own.
class ConsoleWindow {
 public:
  explicit ConsoleWindow(const std::string& arguments) {
    folder_ = "/tmp/taviko-window-" + std::to_string(getpid());
    mkdir(folder_.c_str(), 0755);
    std::ofstream(folder_ + "/DUMP.BAT") << "@echo a board's line\r\n";
    // A name of its own, so that no other taviko.exe in the wine prefix is
    // taken for it.
    exe_ = "taviko-" + std::to_string(getpid()) + ".exe";
    system(("cp " + std::string(Helper()) + " " + folder_ + "/ && cp " + Exe() + " " + folder_ +
            "/" + exe_)
               .c_str());
    for (int n = 50 + getpid() % 200;; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (access(lock.c_str(), F_OK) != 0) {
        display_ = ":" + std::to_string(n);
        break;
      }
    }
    server_ = fork();
    if (server_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) Pause(0.05);
    Shell("cd " + folder_ + " && (/usr/lib/wine/wine64 wineconsole " + exe_ + " " + arguments +
          " >/dev/null 2>&1 &)");
    for (int i = 0; i < 600 && window_.empty(); ++i) {
      window_ = Output(Env() + "xdotool search --onlyvisible --name taviko 2>/dev/null | head -1");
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
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    system(("rm -rf " + folder_).c_str());
  }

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
    Buffer b;
    std::string file = folder_ + "/watch.txt";
    unlink(file.c_str());
    Shell("cd " + folder_ + " && /usr/lib/wine/wine64 console_modes.exe watch " + exe_ +
          " watch.txt");
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return b;
    std::sscanf(line.c_str(), "buffer %d %d window %d %d %d %d cursor %d %d", &b.columns, &b.rows,
                &b.left, &b.top, &b.right, &b.bottom, &b.cursorColumn, &b.cursorRow);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      b.lines.push_back(line);
    }
    return b;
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
      if (Output(Env() + "xdotool search --onlyvisible --name taviko 2>/dev/null").empty())
        return true;
      if (waited >= seconds) return false;
      Pause(0.2);
    }
  }

 private:
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  void Shell(const std::string& command) {
    std::string full = "export DISPLAY=" + display_ + " WINEDEBUG=-all; " + command;
    (void)!system(full.c_str());
  }

  std::string folder_, exe_, display_, window_;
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

#define SKIP_WITHOUT_WINDOW()                                                          \
  if (!Exe() || !Helper()) GTEST_SKIP() << "tests/win32/run.sh sets TAVIKO_WIN32_EXE"; \
  if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool"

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
