// What a hostile surrounding does to the program, and what must hold after:
// keys at the instant a run starts or ends, board programs that leave the
// terminal changed or outlive their interpreter, closed descriptors, every
// signal that ends a process, and memory running out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "countdown_steps.h"
#include "processes.h"
#include "pty_session.h"
#include "screens.h"

namespace {

double Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The number written after `label` on the screen, or -1.
int NumberAfter(const PtySession& s, const std::string& label) {
  std::string text = s.screen.Text();
  size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The file status flags of a descriptor of a running process.
int OpenFlags(pid_t pid, int fd) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string name;
  std::string value;
  while (in >> name >> value)
    if (name == "flags:") return static_cast<int>(std::stol(value, nullptr, 8));
  return -1;
}

}  // namespace

TEST(Hostile, KeysTypedAsRunsStartAndEndNeverActOnTheProgram) {
  // The board is one process (echo as the interpreter), so that a Ctrl-Z
  // typed to it cannot leave half of a shell stopped in the middle of a fork.
  std::vector<std::string> env = BoardPath();
  env.push_back("COMSPEC=/bin/echo");
  for (std::string key : {"\x03", "\x1C", "\x1A"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", env);
    StartCounting(s);
    // Each space starts a run; the keys after it, typed one at a time, land
    // as the run starts (the child being made included) or ends.
    for (int i = 0; i < 1000; ++i) {
      s.Type(" ");
      for (int k = 0; k < 40; ++k) s.Type(key);
      s.WaitUntil([] { return false; }, 0.001);
    }
    s.WaitUntil([] { return false; }, 0.5);
    ASSERT_FALSE(s.exited) << s.status;
    ASSERT_FALSE(s.WaitForStop(0.1));
    EXPECT_GT(NumberAfter(s, "Run #"), 10);
    WaitForNextCountdown(s);
    QuitAndCheck(s);
  }
}

TEST(Hostile, EveryRunGetsTheDescriptorsFlagsAsTheProgramFoundThem) {
  PtySession s(TAVIKO_BINARY, {"nonblock/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  RunNow(s, "Run # 2 complete..");
  std::string text = s.screen.Text();
  EXPECT_EQ(std::string::npos, text.find("nonblock: on")) << text;
  EXPECT_NE(text.find("nonblock: off"), text.rfind("nonblock: off")) << text;
  EXPECT_EQ(0, OpenFlags(s.pid, 0) & O_NONBLOCK);
  QuitAndCheck(s);
}

TEST(Hostile, ModesABoardLeftOnAreReset) {
  PtySession s(TAVIKO_BINARY, {"modes/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  EXPECT_FALSE(s.screen.altScreen);
  EXPECT_EQ(0, s.screen.mouse);
  // Bracketed paste, which the screen reader does not follow, is turned off.
  size_t running = s.output.find("Running 'MODES'...");
  ASSERT_NE(std::string::npos, running);
  EXPECT_NE(std::string::npos, s.output.find("\x1B[?2004l", running));
  // The normal screen is back. (Where the report stands depends on the
  // terminal: libvterm keeps one saved cursor for both screens, and so gives
  // back the board's cursor on the alternate screen.)
  std::vector<ScreenLine> top = BannerLines(true);
  top.resize(4);
  ExpectLines(s, 1, top);
  // The count is written over the old one, in plain letters.
  ASSERT_TRUE(s.WaitUntil([&] { return s.screen.Row(s.screen.CursorRow()) == kCounting + " 29"; }))
      << s.screen.Text();
  EXPECT_EQ(12, s.screen.Colour(s.screen.CursorRow(), 50));
  // A mouse click is one key that is no character: it forces no run.
  s.Type("\x1B[M !!");
  s.Type("\x1B[<0;3;4M");
  s.WaitUntil([] { return false; }, 0.5);
  EXPECT_EQ(std::string::npos, s.screen.Text().find("Run # 2")) << s.screen.Text();
  QuitAndCheck(s);
  // Left as a terminal starts: autowrap on, insert mode off, ASCII letters.
  s.screen.Feed("\x1B[1;1H" + std::string(81, 'w') + "\x1B[3;1Hab\x1B[3;1Hq");
  EXPECT_EQ("w", s.screen.Row(2).substr(0, 1));
  EXPECT_EQ("qb", s.screen.Row(3).substr(0, 2));
}

TEST(Hostile, FatalSignalDuringARunWaitsUntilTheBoardsGroupIsGone) {
  struct Case {
    const char* how;
    int signal;  // 0: the terminal hangs up
    bool stubborn;
  } cases[] = {
      {"TERM", SIGTERM, false},
      {"HUP", SIGHUP, false},
      {"hang-up", 0, false},
      {"TERM, board ignores it", SIGTERM, true},
      // Fault signals sent by another process are no fault of the program.
      {"SEGV", SIGSEGV, false},
      {"ABRT", SIGABRT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::string mark = "/tmp/taviko-linger-" + std::to_string(getpid());
    unlink(mark.c_str());
    std::vector<std::string> env = BoardPath();
    env.push_back("LINGER_MARK=" + mark);
    env.push_back(std::string("LINGER_MODE=") + (c.stubborn ? "stubborn" : "ends"));
    PtySession s(TAVIKO_BINARY, {"linger/30"}, "", env);
    StartCounting(s);
    s.Type(" ");
    ASSERT_TRUE(s.WaitForText("waiting")) << s.screen.Text();
    int group = NumberAfter(s, "board group ");
    ASSERT_GT(group, 0);
    double sent = Seconds();
    if (c.signal != 0) {
      kill(s.pid, c.signal);
    } else {
      close(s.master);
      s.master = -1;
    }
    int status = s.WaitForExit(20);
    double took = Seconds() - sent;
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(c.signal != 0 ? c.signal : SIGHUP, WTERMSIG(status));
    EXPECT_FALSE(GroupAlive(group));
    if (c.stubborn) {
      EXPECT_GE(took, 9.5);  // SIGKILL only after the wait
    } else if (c.signal == SIGTERM || c.signal == SIGHUP || c.signal == 0) {
      EXPECT_TRUE(FileExists(mark));  // the board's trap ended it before the program
    }
    if (c.signal != 0) ExpectSameSettings(s);
    unlink(mark.c_str());
  }
}

TEST(Hostile, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (std::string closed : {"<&-", "<&- >&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closed);
    PtySession s("/bin/sh", {"-c", std::string("exec ") + TAVIKO_BINARY + " hello/30 " + closed},
                 "", BoardPath());
    // Standard input on /dev/null has ended: the program ends at once.
    EXPECT_EQ(0, s.WaitForExit(5));
    EXPECT_EQ(std::string::npos, s.screen.Text().find("Running")) << s.screen.Text();
  }
}

TEST(Hostile, EverySignalThatEndsTheProgramPutsTheTerminalBackFirst) {
  const int signals[] = {SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,    SIGPROF,      SIGXCPU,
                         SIGXFSZ, SIGPWR,    SIGPIPE,  SIGQUIT,      SIGINT,       SIGABRT,
                         SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,       SIGTRAP,      SIGSYS,
                         SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX - 1, SIGRTMAX};
  for (int number : signals) {
    SCOPED_TRACE(strsignal(number));
    PtySession s(TAVIKO_BINARY, {"hello/30"}, "", BoardPath());
    StartCounting(s);
    kill(s.pid, number);
    int status = s.WaitForExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(number, WTERMSIG(status));
    ExpectTerminalAsFound(s);
  }
}

TEST(Hostile, MemoryRunningOutIsError7WithTheTerminalRestored) {
#ifdef TAVIKO_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  // Eight arguments of 128 KB under a 10 MB address space.
  std::string script = "a=$(head -c 131000 /dev/zero | tr '\\0' a); ulimit -v 10240; exec " +
                       std::string(TAVIKO_BINARY) + " $a $a $a $a $a $a $a $a/2";
  PtySession s("/bin/sh", {"-c", script}, "", BoardPath());
  AnswerTheReport(s, "Out of memory");
}
