// What surrounds the program and must never stop it, nor make it run the
// board without its delay: a terminal's answers to a board's questions, a
// board that suspends the terminal's output, a job-control shell's stops and
// continues, a stop answered at once by a continue, a hang-up that only the
// board and a wrapper shell are told of, processes that leave the board's
// group, the first process of a PID namespace, and memory at its last.
#include <dirent.h>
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
#include "shell_command.h"
#include "tmux_session.h"

namespace {

// The number written after `label` on the screen, or -1.
int NumberAfter(const PtySession& s, const std::string& label) {
  std::string text = s.screen.Text();
  size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
}

// How many zombie children `parent` has.
int ZombieChildren(pid_t parent) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string stat = ProcFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    char state = 0;
    int its = 0;
    if (close != std::string::npos &&
        std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &its) == 2 && its == parent &&
        state == 'Z')
      ++count;
  }
  closedir(proc);
  return count;
}

std::string BoardCommand(const std::string& tail) {
  return "PATH=" + BoardDirectory() + ":/usr/bin:/bin exec " + TAVIKO_BINARY + " " + tail;
}

}  // namespace

TEST(Surroundings, TerminalAnswersToABoardsQuestionsAreNoKeys) {
  // tmux answers each question the board leaves behind (its version in a DCS
  // string, its attributes, its title): not one of them forces a run, and Q
  // and Y typed apart still quit.
  SKIP_WITHOUT_PROGRAM("tmux");
  TmuxSession t(BoardCommand("askterm/30"));
  ASSERT_TRUE(t.WaitForText("Counting down...")) << t.Log();
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("Run # 1 complete..")) << t.Log();
  // The countdown goes on by the second, and no answer forced a run.
  ASSERT_TRUE(t.WaitForText("Counting down... 26", 6)) << t.Log();
  std::string log = t.Log();
  EXPECT_EQ(std::string::npos, log.find("Run # 2")) << log;
  t.Type("q");
  ASSERT_TRUE(t.WaitForText("Quit to DOS? Are you sure?")) << t.Log();
  Pause(0.7);
  t.Type("y");
  EXPECT_TRUE(t.WaitForText("BBS run done....")) << t.Log();
}

TEST(Surroundings, KeyModesABoardLeftOnArePutBackAfterTheRunAndAtTheEnd) {
  SKIP_WITHOUT_PROGRAM("tmux");
  // tmux's own flags for the pane: what its keys and mouse send the shell.
  const std::string flags =
      "display-message -p -t t "
      "'#{keypad_cursor_flag}#{keypad_flag}#{mouse_standard_flag}#{mouse_utf8_flag}'";
  TmuxSession t("PATH=" + BoardDirectory() + ":/usr/bin:/bin " + TAVIKO_BINARY +
                " keypad/30; sleep 100");
  ASSERT_TRUE(t.WaitForText("Counting down...")) << t.Log();
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("Run # 1 complete..")) << t.Log();
  ASSERT_TRUE(t.WaitFor([](const std::string& log) {
    return log.rfind("Counting down...") > log.find("Run # 1 complete..");
  })) << t.Log();
  EXPECT_EQ("0000\n", t.Tmux(flags)) << "after the run";
  t.Type(" ");  // the board leaves them on again, and the program ends
  ASSERT_TRUE(t.WaitForText("Run # 2 complete..")) << t.Log();
  t.Type("q");
  ASSERT_TRUE(t.WaitForText(kAsking)) << t.Log();
  t.Type("y");
  ASSERT_TRUE(t.WaitForText("BBS run done....")) << t.Log();
  EXPECT_EQ("0000\n", t.Tmux(flags)) << "at the end";
}

TEST(Surroundings, ABoardThatSuspendsTheOutputNeverHangsTheProgram) {
  PtySession s(TAVIKO_BINARY, {"tcooff/30"}, "", BoardPath());
  StartCounting(s);
  RunNow(s);
  ASSERT_TRUE(s.WaitForText(kCounting + " 28")) << s.screen.Text();
  RunNow(s, "Run # 2 complete..");
  // One signal is acted on at once.
  kill(s.pid, SIGTERM);
  int status = s.WaitForExit(3);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
}

TEST(Surroundings, AJobControlShellsStopAndContinueDuringARunGiveTheBoardItsTerminal) {
  struct Case {
    const char* how;
    int signal;
    std::vector<std::string> commands;  // typed to the shell after the stop
    std::string name;
  } cases[] = {
      {"kill -STOP, fg", SIGSTOP, {"fg\r"}, "ann"},
      {"kill -TSTP, bg, fg", SIGTSTP, {"bg\r", "fg\r"}, "bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PtySession s("/bin/bash", {"--norc", "--noprofile", "-i"}, "", BoardPath());
    pid_t taviko = 0;
    ASSERT_NO_FATAL_FAILURE(ForceReadlateAsAJob(s, &taviko));
    // Stopped while the board sleeps: the board then reads the terminal
    // while the shell has it.
    kill(taviko, c.signal);
    ASSERT_TRUE(s.WaitForText("Stopped")) << s.screen.Text();
    s.WaitUntil([] { return false; }, 1.5);
    for (const std::string& command : c.commands) {
      s.Type(command);
      s.WaitUntil([] { return false; }, 1.0);
    }
    AnswerTheBoardAndQuit(s, c.name);
  }
}

TEST(Surroundings, AStopAnsweredByAContinueAtOnceLeavesTheProgramRunning) {
  std::vector<std::string> env = BoardPath();
  env.push_back("COMSPEC=/bin/sleep");  // the board: sleep 1, as a name
  PtySession s(TAVIKO_BINARY, {"1/30"}, "", env);
  // A stop, and 50 microseconds later a continue: the program must not stay
  // stopped. (No program can stop itself and look for a continue in one
  // step: a continue sent in the gap between its last look and its stop is
  // lost, as the kernel drops a pending continue at a stop. That gap is two
  // system calls wide; a program found stopped is continued and counted.)
  int stuck = 0;
  auto stopAndContinue = [&](double settle) {
    kill(s.pid, SIGTSTP);
    usleep(50);
    kill(s.pid, SIGCONT);
    s.WaitUntil([] { return false; }, settle);
    if (StateOf(s.pid) == 'T') {
      ++stuck;
      kill(s.pid, SIGCONT);
    }
  };
  StartCounting(s);
  for (int i = 0; i < 20; ++i) stopAndContinue(0.1);
  // And during a run: the board ends and the next countdown comes.
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("Running '1'...")) << s.screen.Text();
  for (int i = 0; i < 5; ++i) stopAndContinue(0.05);
  // The gap loses a few in a hundred on a busy virtual machine; before the
  // handlers stopped nesting and a continue cancelled a pending stop, nearly
  // every one was lost.
  EXPECT_LE(stuck, 5) << "of 25";
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..", 5)) << s.screen.Text();
  WaitForNextCountdown(s);
  RunNow(s, "Run # 2 complete..");
  QuitAndCheck(s);
}

TEST(Surroundings, AHangUpDuringARunEndsTheBoardEvenWhenOnlyAWrapperIsTold) {
  // The program is not the session leader: the wrapper shell is, and it and
  // the board's group get the kernel's SIGHUP; the board's shell and
  // children ignore it, so only the program can end them.
  PtySession s("/bin/sh", {"-c", std::string(TAVIKO_BINARY) + " hupkids/30; sleep 30"}, "",
               BoardPath());
  StartCounting(s);
  pid_t taviko = ChildNamed(s.pid, "taviko");
  ASSERT_GT(taviko, 0) << s.screen.Text();
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting")) << s.screen.Text();
  int group = NumberAfter(s, "board group ");
  ASSERT_GT(group, 0) << s.screen.Text();
  close(s.master);
  s.master = -1;
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !GroupAlive(group) && (StateOf(taviko) == 0 || StateOf(taviko) == 'Z');
    if (!gone) Pause(0.1);
  }
  EXPECT_TRUE(gone) << "board group alive: " << GroupAlive(group);
}

TEST(Surroundings, APartOfTheBoardThatLeftItsGroupEndsWithTheProgram) {
  std::string mark = "/tmp/taviko-setsid-" + std::to_string(getpid());
  unlink(mark.c_str());
  std::vector<std::string> env = BoardPath();
  env.push_back("SETSID_MARK=" + mark);
  PtySession s(TAVIKO_BINARY, {"setsid/30"}, "", env);
  StartCounting(s);
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("waiting")) << s.screen.Text();
  pid_t left = -1;
  for (int i = 0; i < 100 && left <= 0; ++i) {
    std::ifstream in(mark);
    in >> left;
    if (left <= 0) Pause(0.05);
  }
  ASSERT_GT(left, 0);
  kill(s.pid, SIGTERM);
  int status = s.WaitForExit(20);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(StateOf(left) == 0 || StateOf(left) == 'Z') << StateOf(left);
  unlink(mark.c_str());
}

TEST(Surroundings, AsTheFirstProcessOfAPidNamespaceOrphansAreReapedAndKeysWork) {
  if (geteuid() != 0 || system("unshare -fp --mount-proc true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare of a PID namespace is not allowed here";
  PtySession s("/usr/bin/unshare", {"-fp", "--mount-proc", TAVIKO_BINARY, "leaver/30"}, "",
               BoardPath());
  StartCounting(s);
  for (int run = 1; run <= 30; ++run) {
    s.Type(" ");
    ASSERT_TRUE(s.WaitForText("Run # " + std::to_string(run) + " complete..")) << s.screen.Text();
  }
  WaitForNextCountdown(s);
  s.WaitUntil([] { return false; }, 0.5);
  pid_t taviko = ChildNamed(s.pid, "taviko");
  ASSERT_GT(taviko, 0);
  EXPECT_EQ(0, ZombieChildren(taviko));
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  s.Type("y");
  EXPECT_EQ(0, s.WaitForExit());
  ExpectSameSettings(s);
}

TEST(Surroundings, MemoryRunningOutAtAnyLimitOnceTheProgramHasStartedIsReported) {
#ifdef TAVIKO_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
  // From limits at which not even the program's libraries load to ones at
  // which it runs: where it starts at all, it reports error 7 or runs, and
  // never dies by a signal.
  int reports = 0, runs = 0;
  for (int kb = 5400; kb <= 7400; kb += 20) {
    std::string line =
        "ulimit -v " + std::to_string(kb) + "; exec " + TAVIKO_BINARY + " hello/30 </dev/null 2>&1";
    int status = -1;
    std::string out = ShellOutput(line, &status);
    ASSERT_NE(-1, status);
    if (out.find("error while loading shared libraries") != std::string::npos ||
        out.find("cannot allocate TLS") != std::string::npos)
      continue;  // the program never started
    SCOPED_TRACE(kb);
    // A report ends with the status of a failure, a run that reached the
    // end of its input with 0.
    bool reported = out.find("Out of memory in module TAVIKO   at address ") != std::string::npos;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (reported ? 1 : 0)) << status << "\n"
                                                                                << out;
    if (reported)
      ++reports;
    else if (out.find("BBS-name: HELLO") != std::string::npos)
      ++runs;
    else
      ADD_FAILURE() << out;
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(runs, 0);
}
