// The exit status after an error report is 1, on a terminal and redirected,
// so that a supervisor that restarts a program on failure sees the failure;
// the normal ends keep status 0.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "countdown_steps.h"
#include "other_user.h"
#include "pty_session.h"
#include "screens.h"
#include "shell_command.h"

namespace {

struct ErrorCase {
  const char* name;
  const char* message;
  bool needsRoot;  // only root can run the program as another user
  // The shell command that runs `taviko` so that the error comes.
  std::string (*command)(const std::string& taviko);
};

const ErrorCase kErrors[] = {
    {"no interpreter (error 5)", "Illegal function call", false,
     [](const std::string& taviko) { return "COMSPEC=/no/such/shell exec " + taviko; }},
    // A user allowed no process beside the program itself: the interpreter
    // cannot start (EAGAIN).
    {"no process left (error 7)", "Out of memory", true,
     [](const std::string& taviko) {
       return "exec " + AsNobody() + " prlimit --nproc=1:1 -- " + taviko;
     }},
};

// Whether the case cannot be made here: another user needs root and the tools.
bool Skipped(const ErrorCase& c) {
  return c.needsRoot && (geteuid() != 0 || !Installed("setpriv") || !Installed("prlimit"));
}

// The program with a delay of 1: the board runs in the first pass.
std::string Taviko() { return ProgramForAnyUser() + " hello/1"; }

}  // namespace

TEST(ExitStatus, AnErrorReportOnATerminalEndsWithStatus1) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.name);
    if (Skipped(c)) {
      std::printf("skipped: %s (needs root, setpriv and prlimit)\n", c.name);
      continue;
    }
    PtySession s("/bin/sh", {"-c", c.command(Taviko())});
    AnswerTheReport(s, c.message);
  }
}

TEST(ExitStatus, AnErrorReportToRedirectedOutputEndsWithStatus1) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.name);
    if (Skipped(c)) continue;  // said by the test above
    // One byte of input: the first pass's key, after which the board runs.
    std::string line = "printf x | (" + c.command(Taviko()) + ") 2>&1";
    int status = -1;
    std::string out = ShellOutput(line, &status);
    EXPECT_NE(std::string::npos,
              out.find("\r\n" + std::string(c.message) + " in module TAVIKO   at address "))
        << out;
    EXPECT_EQ(std::string::npos, out.find("Hit any key")) << out;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status)) << out;
  }
}

TEST(ExitStatus, TheNormalEndsKeepStatus0) {
  // The help screen, the end of the input, and a confirmed quit.
  const char* lines[] = {
      "exec " TAVIKO_BINARY " </dev/null",
      "exec " TAVIKO_BINARY " hello/30 </dev/null",
      "printf qy | " TAVIKO_BINARY " hello/30",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::string command = std::string(line) + " >/dev/null 2>&1";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
}
