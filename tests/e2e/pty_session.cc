#include "pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace {

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sends SIGKILL to every process whose session is `session`, as /proc shows
// them, until none is left (a process may fork while it is looked for).
void KillSession(pid_t session) {
  kill(-session, SIGKILL);
  for (int round = 0; round < 50; ++round) {
    bool found = false;
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (struct dirent* e = readdir(proc)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      char path[300], stat[1024];
      std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ssize_t n = read(fd, stat, sizeof stat - 1);
      close(fd);
      if (n <= 0) continue;
      stat[n] = '\0';
      const char* rest = strrchr(stat, ')');
      char state = 0;
      int parent = 0, group = 0, its = 0;
      if (!rest || std::sscanf(rest + 1, " %c %d %d %d", &state, &parent, &group, &its) != 4 ||
          its != session || state == 'Z')
        continue;
      kill(static_cast<pid_t>(std::atoi(e->d_name)), SIGKILL);
      found = true;
    }
    closedir(proc);
    if (!found) return;
    struct timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
  }
}

// Whether `child` has ended, with its wait status in `status`; it is left a
// zombie, not reaped (see ~PtySession).
bool Ended(pid_t child, int* status) {
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != child)
    return false;
  if (info.si_code == CLD_EXITED)
    *status = (info.si_status & 0xff) << 8;
  else
    *status = (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
  return true;
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& beforeScreen, const std::vector<std::string>& environment,
                       int rows, int columns)
    : screen(rows, columns) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0,
                         0};
  ioctl(master, TIOCSWINSZ, &size);
  // Read before the fork, so these are the settings the program finds.
  tcgetattr(slave, &before);
  // Goes to the model only; `output` holds just the program's bytes.
  screen.Feed(beforeScreen);

  // The tests' environment, with `environment` replacing entries of the same name.
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The '=' stays in the name, so a given PATHEXT=x does not drop PATH.
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : environment) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());

  pid = fork();
  if (pid == 0) {
    struct rlimit noCore = {0, 0};  // signals that dump core leave no file behind
    setrlimit(RLIMIT_CORE, &noCore);
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY; without it
    // Ctrl-C and Ctrl-Z would signal nobody.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed; _exit skips the exit handlers and buffers copied from the
    // test process.
    _exit(127);
  }
}

PtySession::~PtySession() {
  // Every process of the session the test started goes, whatever group it
  // is in (the program's, a board's) and whether or not the program ended.
  // The session's leader is reaped only then: until it is, its number is
  // still its own and that of its group and session, and no other process
  // can be given it.
  if (pid > 0) {
    KillSession(pid);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  close(slave);
}

bool PtySession::WaitUntil(const std::function<bool()>& done, double seconds) {
  double end = Now() + seconds;
  for (;;) {
    if (done()) return true;
    double left = end - Now();
    if (left <= 0) return false;
    struct pollfd p = {master, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left * 1000 < 20 ? left * 1000 + 1 : 20));
    if (n > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<size_t>(got));
        screen.Feed(std::string_view(buffer, static_cast<size_t>(got)));
        std::string answers = screen.TakeAnswers();
        if (!answers.empty()) Type(answers);
      }
    }
    if (!exited) exited = Ended(pid, &status);
  }
}

bool PtySession::WaitForText(const std::string& text, double seconds) {
  return WaitUntil([&] { return screen.Text().find(text) != std::string::npos; }, seconds);
}

int PtySession::WaitForExit(double seconds) {
  // Keep reading until the program has ended and nothing more is waiting.
  if (!WaitUntil([&] { return exited; }, seconds)) return -1;
  // A condition that never holds makes WaitUntil read for the full 50 ms.
  WaitUntil([] { return false; }, 0.05);
  return status;
}

void PtySession::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void PtySession::Resize(int rows, int columns) {
  // The model changes first, so what the program redraws on SIGWINCH lands on a screen of the new
  // size.
  screen.Resize(rows, columns);
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0,
                         0};
  ioctl(master, TIOCSWINSZ, &size);
}

bool PtySession::WaitForStop(double seconds) {
  return WaitUntil(
      [&] {
        siginfo_t info;
        info.si_pid = 0;
        // A stop, taken; an end is left for Ended.
        return !exited && waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) == 0 &&
               info.si_pid == pid;
      },
      seconds);
}

struct termios PtySession::Settings() const {
  struct termios now;
  tcgetattr(slave, &now);
  return now;
}

bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string BoardDirectory() { return TAVIKO_BOARDS; }
