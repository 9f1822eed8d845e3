// The program in tmux, a terminal that keeps a flag per row saying that the
// row goes on in the next, and joins and splits rows on a change of width as
// VTE, kitty, urxvt and alacritty do; capture-pane -J shows the rows it takes
// as one line. GNU screen, which rewraps too, attached inside tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "countdown_steps.h"
#include "tmux_session.h"
#include "x_server.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  return lines;
}

// `text`, without its blanks where `blanksIgnored`.
std::string Kept(std::string text, bool blanksIgnored) {
  if (blanksIgnored) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// A status line as a terminal may show it: whole with its count, or cut.
// With `blanksIgnored`, only its other characters are compared.
bool IsStatusLine(const std::string& line, bool blanksIgnored = false) {
  std::string shown = Kept(line, blanksIgnored), counting = Kept(kCounting, blanksIgnored);
  if (shown.size() <= counting.size()) return !shown.empty() && StartsWith(counting, shown);
  std::string before = counting + (blanksIgnored ? "" : " ");
  return StartsWith(shown, before) &&
         shown.find_first_not_of("0123456789", before.size()) == std::string::npos;
}

// Whether `log` shows `text` within ten seconds.
bool LogShows(const std::function<std::string()>& log, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (log().find(text) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

// Forced runs at 60, 40, 80 and 50 columns in turn, then 80 again, in the
// terminal `t` runs; `log` reads the terminal's history and screen as lines.
void ForcedRunsAtEveryWidth(const TmuxSession& t, const std::function<std::string()>& log) {
  auto waitFor = [&](const std::string& text) { return LogShows(log, text); };
  ASSERT_TRUE(waitFor("Counting down...")) << log();
  int run = 0;
  for (int width : {60, 40, 80, 50}) {
    t.Resize(width, 25);
    usleep(500000);
    t.Type(" ");
    ++run;
    ASSERT_TRUE(waitFor("Run # " + std::to_string(run) + " complete..")) << log();
    usleep(500000);
  }
  t.Resize(80, 25);
  usleep(1200000);
}

// From the first settings line on, the log is the runs' lines in order: each
// line one of the program's or the board's, never two joined; a status line
// may stay cut where a narrower terminal cut it; one blank line before each
// settings line but the first, and no other; the live status line last,
// whole, once.
void ExpectTheLogOfFourRuns(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string settings = "BBS-name: HELLO   Time delay: 30";
  size_t at = 0;
  while (at < lines.size() && lines[at] != settings) ++at;
  ASSERT_LT(at, lines.size()) << text;
  for (int r = 1; r <= 4; ++r) {
    SCOPED_TRACE(r);
    ASSERT_LT(at + 5, lines.size()) << text;
    EXPECT_EQ(settings, lines[at++]);
    EXPECT_TRUE(IsStatusLine(lines[at])) << lines[at] << "\n" << text;
    ++at;
    EXPECT_EQ("Running 'HELLO'...", lines[at++]) << text;
    EXPECT_EQ("hello from the board", lines[at++]) << text;
    EXPECT_EQ("Run # " + std::to_string(r) + " complete..", lines[at++]) << text;
    EXPECT_EQ("", lines[at++]) << text;
  }
  ASSERT_EQ(at + 2, lines.size()) << text;
  EXPECT_EQ(settings, lines[at]);
  const std::string& live = lines[at + 1];
  EXPECT_TRUE(IsStatusLine(live) && live.size() > kCounting.size() + 1) << live;
}

// The narrowest width the walks below reach.
constexpr int kNarrowest = 20;

// Whether `shown` is the line `line` as a terminal may show it: whole, or cut
// where a terminal at least kNarrowest wide cut it when it was drawn (one
// column before its edge, which a terminal narrower than the line keeps
// empty).
// With `blanksIgnored`, only the other characters are compared.
bool ShownAs(const std::string& shown, const std::string& line, bool blanksIgnored = false) {
  std::string s = Kept(shown, blanksIgnored), l = Kept(line, blanksIgnored);
  size_t least = Kept(line.substr(0, static_cast<size_t>(kNarrowest) - 1), blanksIgnored).size();
  return s == l || (s.size() >= least && StartsWith(l, s));
}

// From the first settings line on, the log is the lines of `runs` runs in
// order, each whole or cut, never two joined, with no copy of a status line
// and no blank line added; the live status line last, whole, once. The first
// line that is not as it must be fails the check.
// From run `first` on: the lines before its settings line are not looked at.
// With `blanksIgnored`, only the lines' other characters are compared.
void ExpectTheLogOfRuns(const std::string& text, int runs, int first = 1,
                        bool blanksIgnored = false) {
  std::vector<std::string> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string settings = "BBS-name: HELLO   Time delay: 30";
  auto shownAs = [&](const std::string& shown, const std::string& line) {
    return ShownAs(shown, line, blanksIgnored);
  };
  size_t at = 0;
  if (first > 1) {
    std::string before = "Run # " + std::to_string(first - 1) + " complete..";
    while (at < lines.size() && !shownAs(lines[at], before)) ++at;
  }
  while (at < lines.size() && !shownAs(lines[at], settings)) ++at;
  auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string("(none)"); };
  auto expect = [&](bool as, const std::string& what) {
    if (!as)
      ADD_FAILURE() << "line " << at << " is not " << what << ": " << line(at) << "\n" << text;
    ++at;
    return as;
  };
  for (int r = first; r <= runs; ++r) {
    std::string report = "Run # " + std::to_string(r) + " complete..";
    if (!expect(shownAs(line(at), settings), "the settings line") ||
        !expect(IsStatusLine(line(at), blanksIgnored), "a status line") ||
        !expect(shownAs(line(at), "Running 'HELLO'..."), "the run's line") ||
        !expect(Kept(line(at), blanksIgnored) == Kept("hello from the board", blanksIgnored),
                "the board's line, wrapped and joined") ||
        !expect(shownAs(line(at), report), report) || !expect(line(at).empty(), "a blank line"))
      return;
  }
  if (!expect(shownAs(line(at), settings), "the last settings line")) return;
  const std::string& live = line(at);
  if (!(IsStatusLine(live, blanksIgnored) &&
        Kept(live, blanksIgnored).size() >
            Kept(kCounting, blanksIgnored).size() + (blanksIgnored ? 0 : 1)))
    ADD_FAILURE() << "the live status line is not whole: " << live << "\n" << text;
  else if (at + 1 != lines.size())
    ADD_FAILURE() << "lines after the live status line\n" << text;
}

// A change of size as a user makes it: one step of a walk, then a pause.
struct Step {
  int width;
  int pauseMs;
  bool run;  // a forced run after the step
  int rows = 25;
};

// Goes through `steps` in the terminal `t` runs, then back to 80 columns and
// one more forced run; the runs made.
int Walk(const TmuxSession& t, const std::function<std::string()>& log,
         const std::vector<Step>& steps) {
  auto waitFor = [&](const std::string& text) { return LogShows(log, text); };
  EXPECT_TRUE(waitFor("Counting down...")) << log();
  int runs = 0;
  for (const Step& step : steps) {
    t.Resize(step.width, step.rows);
    usleep(static_cast<useconds_t>(step.pauseMs) * 1000);
    if (!step.run) continue;
    t.Type(" ");
    ++runs;
    EXPECT_TRUE(waitFor("Run # " + std::to_string(runs) + " complete..")) << log();
  }
  t.Resize(80, 25);
  usleep(1200000);
  t.Type(" ");
  ++runs;
  EXPECT_TRUE(waitFor("Run # " + std::to_string(runs) + " complete..")) << log();
  usleep(600000);
  return runs;
}

std::string Command(const std::string& board) {
  return "PATH=" + BoardDirectory() + ":/usr/bin:/bin " + TAVIKO_BINARY + " " + board +
         "; sleep 100";
}

}  // namespace

TEST(Rewrap, TheLogReadsAsTheLogAfterEveryChangeOfWidth) {
  SKIP_WITHOUT_PROGRAM("tmux");
  TmuxSession t(Command("hello/30"));
  ForcedRunsAtEveryWidth(t, [&] { return t.Log(); });
  ExpectTheLogOfFourRuns(t.Log());
  // The live status line is in its colours.
  std::vector<std::string> coloured = Lines(t.Tmux("capture-pane -p -e -t t"));
  while (!coloured.empty() && coloured.back().empty()) coloured.pop_back();
  ASSERT_FALSE(coloured.empty());
  // Each character with the colour tmux shows it in (blanks have none to see).
  std::string text, colours;
  char colour = '?';
  for (size_t i = 0; i < coloured.back().size(); ++i) {
    const std::string& row = coloured.back();
    if (row[i] == '\x1B') {
      size_t end = row.find('m', i);
      std::string sgr = row.substr(i, end - i);
      colour = sgr.find("93") != std::string::npos   ? 'Y'
               : sgr.find("91") != std::string::npos ? 'R'
                                                     : '?';
      i = end;
      continue;
    }
    text += row[i];
    colours += row[i] == ' ' ? ' ' : colour;
  }
  ASSERT_TRUE(StartsWith(text, kCounting + " ")) << coloured.back();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    EXPECT_EQ(i < kCounting.size() ? 'Y' : 'R', colours[i]) << i << ": " << coloured.back();
  }
}

namespace {

// GNU screen attached in tmux, running `command`: a change of tmux's width
// reaches screen's display, and screen rewraps its window's rows, history
// included, 5000 rows of it. GNU screen changes a window's width only with a
// display attached.
struct GnuScreen {
  explicit GnuScreen(const std::string& command)
      : name("taviko-test-" + std::to_string(getpid()) + "-" + std::to_string(++count)),
        copy("/tmp/" + name + ".txt"),
        t("screen -h 5000 -S " + name + " -c /dev/null sh -c " + TmuxSession::Quoted(command)) {}
  ~GnuScreen() {
    system(("screen -S " + name + " -X quit >/dev/null 2>&1").c_str());
    unlink(copy.c_str());
  }
  // The window's history and screen, as screen's hardcopy writes them.
  std::string Log() const {
    unlink(copy.c_str());
    std::string line = "screen -S " + name + " -X hardcopy -h " + copy + " 2>/dev/null";
    if (system(line.c_str()) != 0) return std::string();
    for (int i = 0; i < 50 && access(copy.c_str(), R_OK) != 0; ++i) usleep(10000);
    usleep(20000);
    std::ifstream in(copy);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string name, copy;
  TmuxSession t;
  static inline int count = 0;
};

}  // namespace

TEST(Rewrap, TheLogReadsAsTheLogInGnuScreenToo) {
  SKIP_WITHOUT_PROGRAM("tmux");
  SKIP_WITHOUT_PROGRAM("screen");
  // The terminal is asked what it is: without STY (dropped by ssh and sudo)
  // as with it.
  for (std::string environment : {"", "env -u STY "}) {
    SCOPED_TRACE(environment);
    GnuScreen screen(environment + Command("hello/30"));
    ForcedRunsAtEveryWidth(screen.t, [&] { return screen.Log(); });
    ExpectTheLogOfFourRuns(screen.Log());
  }
}

// GNU screen, by default, waits for a display that takes no output (its
// client stopped, as an ssh client asleep leaves it), and meanwhile reads
// nothing from its windows: the board keeps its pace all the same, and the
// latest run's report is shown soon after the display takes output again.
TEST(Rewrap, AFrozenGnuScreenDisplayDelaysNoRun) {
  SKIP_WITHOUT_PROGRAM("tmux");
  SKIP_WITHOUT_PROGRAM("screen");
  std::string runs = "/tmp/taviko-frozen-screen-" + std::to_string(getpid());
  unlink(runs.c_str());
  GnuScreen screen("RUNS=" + runs + " " + Command("count/1"));
  ASSERT_TRUE(screen.t.WaitForText("Run # 2 complete..")) << screen.t.Log();
  pid_t client = std::atoi(screen.t.Tmux("display-message -p -t t '#{pane_pid}'").c_str());
  ASSERT_GT(client, 0);
  auto count = [&] {
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // A minute: screen and the terminal between it and the program hold a
  // good many runs' output before the program meets a full terminal.
  kill(client, SIGSTOP);
  int before = count();
  Pause(60);
  int during = count() - before;
  kill(client, SIGCONT);
  EXPECT_GE(during, 30) << "runs in 60 s with the display frozen";
  bool shown = screen.t.WaitFor(
      [&](const std::string& log) {
        return log.find("Run # " + std::to_string(count()) + " complete..") != std::string::npos ||
               log.find("Run # " + std::to_string(count() - 1) + " complete..") !=
                   std::string::npos;
      },
      3);
  EXPECT_TRUE(shown) << count() << " runs\n" << screen.t.Log();
  unlink(runs.c_str());
}

TEST(Rewrap, TheLogStaysALogThroughNarrowingsOfACutLine) {
  SKIP_WITHOUT_PROGRAM("tmux");
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // Each change taken in before the next comes (a drag faster than the
  // program's redraw is not yet right in every case).
  std::vector<Case> cases = {
      {"80, 50, 48, 80: a cut line narrowed", {{50, 1500, false}, {48, 1500, false}}},
      {"a cut line narrowed step by step, with runs",
       {{50, 1500, true}, {46, 1500, false}, {45, 1500, true}, {30, 1500, false}}},
      {"narrowed below the settings line and widened", {{25, 1500, true}, {60, 1500, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession t(Command("hello/30"));
    int runs = Walk(
        t, [&] { return t.Log(); }, c.steps);
    ExpectTheLogOfRuns(t.Log(), runs);
  }
}

// One tmux session and its clients, as a sysop's desk and phone: the window
// takes the narrowest attached client's width. A narrower client attaches,
// stays through a forced run and leaves again, at widths below the status
// line's, below the settings line's and above both.
TEST(Rewrap, NarrowerClientsThatAttachAndLeaveLeaveTheLogALog) {
  SKIP_WITHOUT_PROGRAM("tmux");
  TmuxSession t(Command("hello/30"));
  t.Tmux("set-option -g window-size smallest");
  t.Tmux("set-option -g status off");
  const std::vector<std::string> attach = {"-L", t.socket, "attach-session", "-t", "t"};
  const std::vector<std::string> env = {"TERM=xterm-256color"};
  PtySession desk("/usr/bin/tmux", attach, "", env, 25, 80);
  // The clients' output read while the log is waited for.
  auto until = [&](const std::vector<PtySession*>& clients, const std::string& text,
                   double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
      for (PtySession* c : clients) c->WaitUntil([] { return false; }, 0.05);
      if (!text.empty() && t.Log().find(text) != std::string::npos) return true;
    }
    return text.empty();
  };
  ASSERT_TRUE(until({&desk}, "Counting down...", 10)) << t.Log();
  int runs = 0;
  for (int width : {50, 30, 20, 45}) {
    SCOPED_TRACE(width);
    {
      PtySession phone("/usr/bin/tmux", attach, "", env, 25, width);
      until({&desk, &phone}, "", 1.5);
      EXPECT_EQ(std::to_string(width) + "\n", t.Tmux("display-message -p '#{window_width}'"));
      t.Type(" ");
      ++runs;
      EXPECT_TRUE(until({&desk, &phone}, "Run # " + std::to_string(runs) + " complete..", 10));
      until({&desk, &phone}, "", 1);
    }
    until({&desk}, "", 1.5);  // the phone has gone: 80 columns again
    EXPECT_EQ("80\n", t.Tmux("display-message -p '#{window_width}'"));
  }
  t.Type(" ");
  ++runs;
  EXPECT_TRUE(until({&desk}, "Run # " + std::to_string(runs) + " complete..", 10));
  until({&desk}, "", 0.6);
  ExpectTheLogOfRuns(t.Log(), runs);
}

namespace {

// A drag of the window's edge from 80 columns to `narrowest` and back, `by`
// columns every 10 to 30 ms.
std::vector<Step> Drag(std::mt19937& random, int narrowest, int by) {
  std::uniform_int_distribution<int> pause(10, 30);
  std::vector<Step> steps;
  for (int w = 80 - by; w > narrowest; w -= by) steps.push_back({w, pause(random), false});
  for (int w = narrowest; w <= 80; w += by) steps.push_back({w, pause(random), false});
  return steps;
}

// A random walk of 40 widths between kNarrowest and 100, 5 to 300 ms apart,
// with a forced run now and then.
std::vector<Step> RandomWalk(std::mt19937& random) {
  std::uniform_int_distribution<int> width(kNarrowest, 100), pause(5, 300), run(0, 7);
  std::vector<Step> steps;
  for (int i = 0; i < 40; ++i) steps.push_back({width(random), pause(random), run(random) == 0});
  return steps;
}

}  // namespace

// The seeds of the generated cases: three fixed ones, or those named in
// TAVIKO_TEST_SEEDS (blank-separated; for example from the clock, to try
// cases no run has tried); a failure names its seed.
std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  if (const char* named = std::getenv("TAVIKO_TEST_SEEDS")) {
    std::istringstream in(named);
    for (unsigned seed; in >> seed;) seeds.push_back(seed);
    return seeds;
  }
  return {1u, 2u, 3u};
}

// The generated cases of one seed: drags of one and of two columns, two
// changes 20 ms apart, and a random walk with forced runs.
struct Case {
  std::string name;
  std::vector<Step> steps;
};
std::vector<Case> GeneratedCases(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Case> cases = {
      {"a drag of one column", Drag(random, kNarrowest, 1)},
      {"a drag of two columns", Drag(random, 40, 2)},
      {"two changes 20 ms apart", {{60, 20, false}, {40, 1000, false}, {80, 20, false}}},
      {"a random walk", RandomWalk(random)},
  };
  for (Case& c : cases) c.name += ", seed " + std::to_string(seed);
  return cases;
}

// The generated cases of heights, and of widths and heights together, of one
// seed: two lower heights 25 ms apart and a key at once, a growing height, a
// drag of the height down to 5 rows and up again, a diagonal drag, and a
// random walk of sizes with forced runs. A key comes at once after a change
// only where the height shrinks.
std::vector<Case> GeneratedCasesOfHeights(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(10, 30);
  std::vector<Case> cases = {
      {"two lower heights 25 ms apart and a key", {{80, 25, false, 6}, {80, 0, true, 5}}},
      {"a growing height", {{80, 300, false, 10}, {80, 25, false, 11}, {80, 600, true, 12}}},
      {"a drag of the height", {}},
      {"a diagonal drag", {}},
      {"a random walk of sizes", {}},
  };
  // The drags' runs come 600 ms after a growing height.
  for (int r = 24; r >= 5; --r) cases[2].steps.push_back({80, pause(random), false, r});
  for (int r = 6; r <= 25; ++r)
    cases[2].steps.push_back({80, r == 25 ? 600 : pause(random), r == 25, r});
  for (int i = 1; i <= 15; ++i)
    cases[3].steps.push_back({80 - 4 * i, pause(random), false, 25 - i});
  for (int i = 14; i >= 0; --i)
    cases[3].steps.push_back({80 - 4 * i, i == 7 ? 600 : pause(random), i == 7, 25 - i});
  std::uniform_int_distribution<int> width(kNarrowest, 100), rows(4, 40), wait(5, 300), run(0, 5);
  for (int i = 0; i < 30; ++i) {
    Step step = {width(random), wait(random), run(random) == 0, rows(random)};
    if (step.run) step.pauseMs = 600;
    cases[4].steps.push_back(step);
  }
  for (Case& c : cases) c.name += ", seed " + std::to_string(seed);
  return cases;
}

// Each generated case of each seed walked in a tmux session of its own.
void ExpectTheLogThroughCasesInTmux(std::vector<Case> (*generated)(unsigned)) {
  for (unsigned seed : Seeds()) {
    for (const Case& c : generated(seed)) {
      SCOPED_TRACE(c.name);
      TmuxSession t(Command("hello/30"));
      int runs = Walk(
          t, [&] { return t.Log(); }, c.steps);
      ExpectTheLogOfRuns(t.Log(), runs);
    }
  }
}

TEST(RewrapWalks, TheLogStaysALogThroughChangesOfHeightInTmux) {
  SKIP_WITHOUT_PROGRAM("tmux");
  ExpectTheLogThroughCasesInTmux(GeneratedCasesOfHeights);
}

TEST(RewrapWalks, TheLogStaysALogThroughDragsAndRandomWalksOfWidthsInTmux) {
  SKIP_WITHOUT_PROGRAM("tmux");
  ExpectTheLogThroughCasesInTmux(GeneratedCases);
}

// Each generated case of each seed walked in a GNU screen of its own,
// attached in tmux.
void ExpectTheLogThroughCasesInGnuScreen(std::vector<Case> (*generated)(unsigned)) {
  for (unsigned seed : Seeds()) {
    for (const Case& c : generated(seed)) {
      SCOPED_TRACE(c.name);
      GnuScreen screen("env -u STY " + Command("hello/30"));
      int runs = Walk(
          screen.t, [&] { return screen.Log(); }, c.steps);
      // GNU screen 4.9 drops from the top of its history as many rows as a
      // narrowing adds by rewrapping, whatever the program (printf's plain
      // lines too): unless the banner's first line is still there, the log
      // is read from the run after the first whose report it kept.
      std::string log = screen.Log();
      int kept = 1;
      while (kept < runs &&
             log.find("Run # " + std::to_string(kept) + " complete..") == std::string::npos)
        ++kept;
      bool whole = log.find("BBS auto-restarter") != std::string::npos;
      ExpectTheLogOfRuns(log, runs, whole ? 1 : kept + 1);
    }
  }
}

TEST(RewrapWalks, TheLogStaysALogThroughDragsAndRandomWalksOfWidthsInGnuScreen) {
  SKIP_WITHOUT_PROGRAM("tmux");
  SKIP_WITHOUT_PROGRAM("screen");
  ExpectTheLogThroughCasesInGnuScreen(GeneratedCases);
}

TEST(RewrapWalks, TheLogStaysALogThroughChangesOfHeightInGnuScreen) {
  SKIP_WITHOUT_PROGRAM("tmux");
  SKIP_WITHOUT_PROGRAM("screen");
  ExpectTheLogThroughCasesInGnuScreen(GeneratedCasesOfHeights);
}

namespace {

// What a terminal on an X display showed after a walk: the runs made, what
// went wrong on the way, its scrollback and screen, rows it takes as
// continued joined, and its screen alone where the driver gives it.
struct WindowWalk {
  int runs = 0;
  std::vector<std::string> failures;
  std::string log, screen;
};

// Goes through `steps` with `board` in the terminal that the driver script
// `driver` runs on the X display `display`, as Walk does in tmux.
WindowWalk WalkInWindow(const std::string& driver, const std::string& display,
                        const std::string& board, const std::vector<Step>& steps) {
  std::string file = "/tmp/taviko-window-steps-" + std::to_string(getpid());
  {
    std::ofstream out(file);
    for (const Step& step : steps)
      out << step.width << " " << step.pauseMs << " " << (step.run ? 1 : 0) << " " << step.rows
          << "\n";
  }
  std::string output =
      ShellOutput("DISPLAY=" + display + " /usr/bin/python3 " + driver + " 25 80 -- sh -c " +
                  TmuxSession::Quoted(Command(board)) + " < " + file + " 2>/dev/null");
  unlink(file.c_str());
  WindowWalk walk;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("runs ", 0) == 0) walk.runs = std::atoi(line.c_str() + 5);
    if (line.rfind("failure ", 0) == 0) walk.failures.push_back(line.substr(8));
    if (line.rfind("screen ", 0) == 0) {
      for (int n = std::atoi(line.c_str() + 7); n > 0 && std::getline(in, line); --n)
        walk.screen += line + "\n";
    }
    if (line == "log") {
      walk.log = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      break;
    }
  }
  return walk;
}

// Whether a driver of a terminal on an X display can run here: Xvfb, and
// what `check` runs without failing.
#define SKIP_WITHOUT_WINDOW(check, what) \
  SKIP_WITHOUT_PROGRAM("Xvfb");          \
  if (system(check " >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs " what ", not installed"

}  // namespace

namespace {

// Goes through each case in the terminal that the driver script `driver`
// runs on an X server of the test's own: nothing went wrong on the way, and
// the log is the log of the runs made.
// With `blanksIgnored`, only the lines' other characters are compared.
void ExpectTheLogsOfWalksInWindow(const std::string& driver, const std::vector<Case>& cases,
                                  bool blanksIgnored = false) {
  std::string display;
  pid_t server = StartXServer(&display);
  ASSERT_GT(server, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowWalk walk = WalkInWindow(driver, display, "hello/30", c.steps);
    for (const std::string& failure : walk.failures) ADD_FAILURE() << failure;
    EXPECT_GT(walk.runs, 0) << walk.log;
    if (walk.runs > 0) ExpectTheLogOfRuns(walk.log, walk.runs, 1, blanksIgnored);
  }
  StopXServer(server);
}

}  // namespace

// VTE itself, the terminal of GNOME Terminal, xfce4-terminal, Tilix and
// sakura, through python3-gi on an X server of the test's own.
TEST(RewrapWalks, TheLogStaysALogThroughDragsAndRandomWalksOfWidthsInVte) {
  SKIP_WITHOUT_WINDOW(
      "/usr/bin/python3 -c \"import gi; gi.require_version('Vte', '2.91'); "
      "gi.require_version('Gtk', '3.0'); from gi.repository import Vte\"",
      "python3-gi and gir1.2-vte-2.91");
  // The generated cases, two changes 20 ms apart three times, and a slow
  // drag. VTE keeps the rows below the cursor's line when it rewraps, so
  // each narrowing that splits the live line lifts it a row, and once its
  // first row passes the screen's top VTE puts the cursor on its second row:
  // the drags of one column show whether the line is kept from splitting.
  std::vector<Case> cases;
  for (int i = 1; i <= 3; ++i)
    cases.push_back({"two changes 20 ms apart, try " + std::to_string(i),
                     {{60, 20, false}, {40, 1000, false}, {80, 20, false}}});
  // A slow drag of one column through the widths below the status line's.
  Case slow = {"a drag of one column every 300 ms from 55 to 30 and back", {}};
  for (int w = 55; w >= 30; --w) slow.steps.push_back({w, 300, false});
  for (int w = 31; w <= 55; ++w) slow.steps.push_back({w, 300, w == 40});
  cases.push_back(slow);
  for (unsigned seed : Seeds())
    for (const Case& c : GeneratedCases(seed)) cases.push_back(c);
  ExpectTheLogsOfWalksInWindow(TAVIKO_VTE_TERMINAL, cases);
}

// VTE, through the generated changes of height and of width and height
// together. VTE keeps the cursor's row when it is made lower, moving the
// rows above it up: the countdown's line may stand on the bottom row, and
// the terminal may be lower again by the time the program's answer comes.
TEST(RewrapWalks, TheLogStaysALogThroughChangesOfHeightInVte) {
  SKIP_WITHOUT_WINDOW(
      "/usr/bin/python3 -c \"import gi; gi.require_version('Vte', '2.91'); "
      "gi.require_version('Gtk', '3.0'); from gi.repository import Vte\"",
      "python3-gi and gir1.2-vte-2.91");
  std::vector<Case> cases;
  for (unsigned seed : Seeds())
    for (const Case& c : GeneratedCasesOfHeights(seed)) cases.push_back(c);
  ExpectTheLogsOfWalksInWindow(TAVIKO_VTE_TERMINAL, cases);
}

// kitty, in an OS window of its own drawn with software GL on an X server of
// the test's own, read back through its remote control. Each case takes up
// to a minute there: the first seed's cases, or every seed's with
// TAVIKO_TEST_KITTY_WALKS=1. kitty 0.26 does not join again a line whose
// rows stood on either side of its history's edge when it was narrowed, and
// once such a line has gone into the history, a later change of width pads
// its first row with blanks (printf's lines too: narrowed to 20 columns,
// widened to 64, a few lines more, 33, then 80 columns), and a line may
// show blanks inside a word: so here only the lines' other characters are
// compared.
TEST(RewrapWalks, TheLogStaysALogThroughDragsAndRandomWalksOfWidthsInKitty) {
  SKIP_WITHOUT_WINDOW("kitty --version", "kitty");
  std::vector<unsigned> seeds = Seeds();
  if (!std::getenv("TAVIKO_TEST_KITTY_WALKS") && !std::getenv("TAVIKO_TEST_SEEDS")) seeds.resize(1);
  std::vector<Case> cases;
  for (unsigned seed : seeds)
    for (const Case& c : GeneratedCases(seed)) cases.push_back(c);
  ExpectTheLogsOfWalksInWindow(TAVIKO_KITTY_TERMINAL, cases, true);
}

// kitty, through the generated changes of height and of width and height
// together, the first seed's (every seed's with TAVIKO_TEST_KITTY_WALKS=1);
// only the lines' other characters are compared, as above. The random walk
// of sizes is left out: after some changes of width and height together,
// kitty 0.26 gives a parked cursor the row below its line, which nothing
// the program can see tells from the line standing there (a known limit: a
// stale copy of the status line can be left above the live one).
TEST(RewrapWalks, TheLogStaysALogThroughChangesOfHeightInKitty) {
  SKIP_WITHOUT_WINDOW("kitty --version", "kitty");
  std::vector<unsigned> seeds = Seeds();
  if (!std::getenv("TAVIKO_TEST_KITTY_WALKS") && !std::getenv("TAVIKO_TEST_SEEDS")) seeds.resize(1);
  std::vector<Case> cases;
  for (unsigned seed : seeds) {
    std::vector<Case> generated = GeneratedCasesOfHeights(seed);
    generated.pop_back();
    for (const Case& c : generated) cases.push_back(c);
  }
  ExpectTheLogsOfWalksInWindow(TAVIKO_KITTY_TERMINAL, cases, true);
}

// kitty 0.26 answers row 1 to the cursor question, whatever the cursor's
// row, while origin mode is on. A board that ends with a scroll region and
// origin mode on leaves its cursor on row 7: the run's report goes below the
// board's rows, not over them.
TEST(Rewrap, ARunReportInKittyIsNotDrawnOverTheRowsABoardInOriginModeLeft) {
  SKIP_WITHOUT_WINDOW("kitty --version", "kitty");
  std::string display;
  pid_t server = StartXServer(&display);
  ASSERT_GT(server, 0);
  WindowWalk walk = WalkInWindow(TAVIKO_KITTY_TERMINAL, display, "origin/30", {});
  StopXServer(server);
  for (const std::string& failure : walk.failures) ADD_FAILURE() << failure;
  std::vector<std::string> rows = Lines(walk.screen);
  auto row = [&](const std::string& line) {
    return std::find(rows.begin(), rows.end(), line) - rows.begin();
  };
  long x = row("Xine 7"), last = row("line 12"), report = row("Run # 1 complete..");
  ASSERT_LT(report, static_cast<long>(rows.size())) << walk.screen;
  EXPECT_EQ(x + 5, last) << walk.screen;
  EXPECT_LT(last, report) << walk.screen;
  EXPECT_EQ(report + 2, row("BBS-name: ORIGIN   Time delay: 30")) << walk.screen;
}
