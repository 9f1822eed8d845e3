// Measures the real program in a pseudo-terminal, each figure beside that of
// a floor program that does the least the same job can do: a 10-second
// countdown (CPU time, wake-ups, the delay from each change of the second to
// the new count, the delay from a key to its answer) beside a countdown that
// waits the same way and one that sleeps to the second, and a shell loop with
// `sleep 1`; forced runs beside a loop that does the same terminal work for
// each run; and, when named, taviko.exe on wine's console beside a console
// floor program. Every thread of a process is counted. Not a test: it prints
// figures.
//
//   bench/countdown_bench build/taviko [build-win32/taviko.exe [console_floor.exe]]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

double RealNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Chunk {
  double at;  // real time the bytes arrived
  std::string bytes;
};

struct Child {
  int master = -1;
  pid_t pid = -1;
  std::vector<Chunk> chunks;
  struct rusage usage = {};
  int status = 0;
};

Child Start(const std::vector<std::string>& args) {
  Child c;
  c.master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(c.master);
  unlockpt(c.master);
  std::string slaveName = ptsname(c.master);
  struct winsize size = {25, 80, 0, 0};
  ioctl(c.master, TIOCSWINSZ, &size);
  c.pid = fork();
  if (c.pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(c.master);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return c;
}

// Reads the child's output for `seconds`, answering cursor reports.
void Pump(Child& c, double seconds) {
  double end = RealNow() + seconds;
  for (double left; (left = end - RealNow()) > 0;) {
    struct pollfd p = {c.master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(c.master, buffer, sizeof buffer);
    if (n <= 0) return;
    c.chunks.push_back({RealNow(), std::string(buffer, static_cast<size_t>(n))});
    // Each question answered, as a terminal does: after a run the program
    // asks twice, the second time from the bottom row.
    const std::string& bytes = c.chunks.back().bytes;
    for (size_t at = bytes.find("\x1B[6n"); at != std::string::npos;
         at = bytes.find("\x1B[6n", at + 1))
      (void)!write(c.master, "\x1B[25;1R", 7);
  }
}

void Type(Child& c, const char* bytes) { (void)!write(c.master, bytes, strlen(bytes)); }

void Finish(Child& c) {
  for (int i = 0; i < 100 && wait4(c.pid, &c.status, WNOHANG, &c.usage) == 0; ++i) Pump(c, 0.05);
  if (wait4(c.pid, &c.status, WNOHANG, &c.usage) == 0) {
    kill(c.pid, SIGKILL);
    wait4(c.pid, &c.status, 0, &c.usage);
  }
  close(c.master);
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds from the last whole second to each chunk holding `marker`.
std::vector<double> TickDelays(const Child& c, const std::string& marker, double after) {
  std::vector<double> out;
  for (const Chunk& k : c.chunks)
    if (k.at > after && k.bytes.find(marker) != std::string::npos)
      out.push_back((k.at - static_cast<double>(static_cast<long>(k.at))) * 1000);
  return out;
}

// CPU nanoseconds and context switches of a running process, from /proc.
struct Sample {
  double cpuSeconds = 0;
  long wakeups = 0;      // voluntary context switches: the process slept and woke
  long preemptions = 0;  // involuntary ones: the scheduler took the CPU away
};

// One thread's figures, from its schedstat and status files under `base`.
Sample SampleOfTask(const std::string& base) {
  Sample s;
  if (FILE* f = fopen((base + "/schedstat").c_str(), "r")) {
    unsigned long long ns = 0;
    if (fscanf(f, "%llu", &ns) == 1) s.cpuSeconds = static_cast<double>(ns) / 1e9;
    fclose(f);
  }
  if (FILE* f = fopen((base + "/status").c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      long n;
      if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) s.wakeups = n;
      if (sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) s.preemptions = n;
    }
    fclose(f);
  }
  return s;
}

// The figures of a process summed over all its threads (wine's processes
// have many; the program's own has one).
Sample SampleOf(pid_t pid) {
  Sample sum;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return sum;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    Sample t = SampleOfTask(tasks + "/" + e->d_name);
    sum.cpuSeconds += t.cpuSeconds;
    sum.wakeups += t.wakeups;
    sum.preemptions += t.preemptions;
  }
  closedir(dir);
  return sum;
}

Sample Minus(const Sample& a, const Sample& b) {
  return Sample{a.cpuSeconds - b.cpuSeconds, a.wakeups - b.wakeups, a.preemptions - b.preemptions};
}

double CpuSeconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void WaitForSecondPlus(double fraction) {
  double now = RealNow();
  double target = static_cast<double>(static_cast<long>(now)) + 1 + fraction;
  usleep(static_cast<useconds_t>((target - now) * 1e6));
}

// The least any countdown can do: sleep to the next whole second of the
// clock, as an absolute time, write a count, again. What this costs on a
// machine, and how soon after the second its count arrives, is the floor for
// the program.
[[noreturn]] void Floor() {
  for (;;) {
    struct timespec next;
    clock_gettime(CLOCK_REALTIME, &next);
    next.tv_sec += 1;
    next.tv_nsec = 0;
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    (void)!write(1, "\x1B[49G 5  ", 10);
  }
}

// Waits on `timer` (a timerfd on the real-time clock) for the next whole
// second, or for input.
void WaitForNextSecond(int timer) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct itimerspec next = {{0, 0}, {now.tv_sec + 1, 0}};
  timerfd_settime(timer, TFD_TIMER_ABSTIME, &next, nullptr);
  struct pollfd fds[2] = {{0, POLLIN, 0}, {timer, POLLIN, 0}};
  poll(fds, 2, -1);
}

// The least a countdown that also answers keys can do, waiting as the
// program does: a timer at the next whole second polled beside standard
// input, then a count written.
[[noreturn]] void TimerFloor() {
  int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  for (;;) {
    WaitForNextSecond(timer);
    (void)!write(1, "\x1B[49G 5  ", 10);
  }
}

// The least a countdown can do for each tick, in instructions: a timer on
// the real-time clock at the next whole second, one poll, the count formed
// with snprintf and written.
[[noreturn]] void InstructionFloor() {
  int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  for (int count = 1000;; --count) {
    WaitForNextSecond(timer);
    char line[32];
    int n = snprintf(line, sizeof line, "\x1B[49G %d  ", count);
    (void)!write(1, line, static_cast<size_t>(n));
  }
}

// From `first` seconds after the start, `keys` keys, Q and N in turn,
// `apart` seconds apart; then the output is read until `seconds` have
// passed since the start.
void TypeKeys(Child& c, double first, int keys, double apart, double seconds) {
  double started = RealNow();
  Pump(c, first);
  for (int k = 0; k < keys; ++k) {
    Type(c, k % 2 == 0 ? "q" : "n");
    Pump(c, apart);
  }
  Pump(c, seconds - (RealNow() - started));
}

// The least a program can do for each key of the countdown's: wait for it,
// read it, and write the status line it asks for, as the program writes it,
// formed with snprintf.
[[noreturn]] void KeyFloor() {
  struct termios mode;
  tcgetattr(0, &mode);
  cfmakeraw(&mode);
  tcsetattr(0, TCSANOW, &mode);
  for (int count = 1000;; --count) {
    struct pollfd in = {0, POLLIN, 0};
    poll(&in, 1, -1);
    char key;
    if (read(0, &key, 1) != 1) _exit(0);
    const char* prompt = key == 'q' ? "Quit to DOS? Are you sure? (Y or N)..."
                                    : "['Q' to quit. <space> to force] Counting down...";
    char line[160];
    int n = snprintf(line, sizeof line,
                     "\x1B[1G\x1B[79X\x1B[79C\x1B[1G\x1B[0;93m%s\x1B[0;91m %d \r", prompt, count);
    (void)!write(1, line, static_cast<size_t>(n));
  }
}

// The instructions that `command` runs in `seconds` under callgrind, which
// counts them exactly whatever the machine's load; -1 without valgrind. The
// ticks it showed meanwhile are counted in `ticks`. From the second second
// on, `keys` keys are typed, Q and N in turn, 40 ms apart.
long long Instructions(const std::vector<std::string>& command, double seconds, int* ticks,
                       int keys = 0) {
  std::string out = "/tmp/taviko-bench-callgrind-" + std::to_string(getpid());
  std::vector<std::string> args = {"valgrind", "--tool=callgrind", "-q",
                                   "--callgrind-out-file=" + out};
  args.insert(args.end(), command.begin(), command.end());
  Child c = Start(args);
  TypeKeys(c, 1, keys, 0.04, seconds);
  kill(c.pid, SIGTERM);  // both end by it, and callgrind writes its counts
  Finish(c);
  *ticks = 0;
  for (const Chunk& chunk : c.chunks)
    for (size_t at = chunk.bytes.find("\x1B[49G"); at != std::string::npos;
         at = chunk.bytes.find("\x1B[49G", at + 1))
      ++*ticks;
  long long total = -1;
  FILE* f = fopen(out.c_str(), "r");
  char line[256];
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "summary: %lld", &total) == 1 || sscanf(line, "totals: %lld", &total) == 1)
      break;
  if (f) fclose(f);
  unlink(out.c_str());
  return total;
}

// Instructions per tick: the difference between a run of 4 seconds and one
// of 14, over the difference of the ticks each showed, so that the start's
// work drops out.
double InstructionsPerTick(const std::vector<std::string>& command) {
  int fewer = 0, more = 0;
  long long shorter = Instructions(command, 4, &fewer), longer = Instructions(command, 14, &more);
  if (shorter < 0 || longer < 0 || more <= fewer) return -1;
  return static_cast<double>(longer - shorter) / (more - fewer);
}

// Milliseconds from each of `keys` keys, Q and N in turn, to the answer that
// shows on the terminal.
std::vector<double> KeyDelays(const std::vector<std::string>& command, int keys) {
  Child keyed = Start(command);
  Pump(keyed, 0.5);
  std::vector<double> delays;
  for (int i = 0; i < keys; ++i) {
    const char* key = i % 2 == 0 ? "q" : "n";
    const char* answer = i % 2 == 0 ? "Quit to DOS?" : "Counting down...";
    size_t before = keyed.chunks.size();
    double sent = RealNow();
    Type(keyed, key);
    for (int tries = 0; tries < 100; ++tries) {
      Pump(keyed, 0.01);
      bool seen = false;
      for (size_t k = before; k < keyed.chunks.size(); ++k)
        if (keyed.chunks[k].bytes.find(answer) != std::string::npos) {
          delays.push_back((keyed.chunks[k].at - sent) * 1000);
          seen = true;
          break;
        }
      if (seen) break;
    }
    Pump(keyed, 0.137);
  }
  Type(keyed, "q");
  Pump(keyed, 0.1);
  Type(keyed, "y");
  kill(keyed.pid, SIGTERM);  // the key floor ends by it
  Finish(keyed);
  return delays;
}

// CPU microseconds (the program's own and the kernel's for it) per key: a
// run of 4 seconds in which 300 keys are typed, Q and N in turn, beside one
// of as long in which none is, over the keys; the better of three of each.
double CpuPerKey(const std::vector<std::string>& command) {
  auto run = [&command](int keys) {
    Child c = Start(command);
    TypeKeys(c, 0.5, keys, 0.01, 4);
    kill(c.pid, SIGTERM);
    Finish(c);
    return CpuSeconds(c.usage);
  };
  double quiet = 1e9, keyed = 1e9;
  for (int round = 0; round < 3; ++round) {
    quiet = std::min(quiet, run(0));
    keyed = std::min(keyed, run(300));
  }
  return (keyed - quiet) / 300 * 1e6;
}

double MedianKeyDelay(const std::vector<std::string>& command) {
  return Median(KeyDelays(command, 40));
}

// Instructions per key: a run of 6 seconds in which 102 keys are typed,
// beside one of as long in which 2 are (a Q and an N), over the 100 keys
// more. The first two keys of each run bear what is done once, at a first
// key (the dynamic linker binding the calls that only a key makes), in both
// alike. Their ticks are the same within one, a few instructions a key.
double InstructionsPerKey(const std::vector<std::string>& command) {
  int quietTicks = 0, keyedTicks = 0;
  long long quiet = Instructions(command, 6, &quietTicks, 2),
            keyed = Instructions(command, 6, &keyedTicks, 102);
  if (quiet < 0 || keyed < 0) return -1;
  return static_cast<double>(keyed - quiet) / 100;
}

// The least a restarter can do for each forced run, with the same terminal
// work as the program: read the key in raw mode, write the line that names
// the run, hand the terminal over in the operator's mode to `sh -c :` in a
// foreground job of its own, wait, take it back in raw mode, ask where the
// cursor is, write the report and the next status line.
[[noreturn]] void RunFloor() {
  struct termios cooked, raw;
  tcgetattr(0, &cooked);
  raw = cooked;
  cfmakeraw(&raw);
  tcsetattr(0, TCSADRAIN, &raw);
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  std::string typed;  // keys that came before the cursor's answer
  for (int run = 1;; ++run) {
    char key;
    if (!typed.empty()) {
      key = typed[0];
      typed.erase(0, 1);
    } else if (read(0, &key, 1) != 1) {
      _exit(0);
    }
    if (key == 'q') _exit(0);
    const char running[] = "\r\n\x1B[0;96mRunning ':'...\r\n\x1B[?25h";
    (void)!write(1, running, sizeof running - 1);
    tcsetattr(0, TCSADRAIN, &cooked);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      tcsetpgrp(0, getpid());
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl("/bin/sh", "/bin/sh", "-c", ":", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid, pid);
    tcsetpgrp(0, pid);
    int status;
    waitpid(pid, &status, 0);
    tcsetpgrp(0, getpgrp());
    tcsetattr(0, TCSADRAIN, &raw);
    (void)!write(1, "\x1B[?25l\x1B[6n", 10);
    for (size_t at = std::string::npos; at == std::string::npos;) {
      char buffer[256];
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) _exit(0);
      typed.append(buffer, static_cast<size_t>(n));
      at = typed.find("\x1B[");
      size_t end = at == std::string::npos ? at : typed.find('R', at);
      if (end != std::string::npos)
        typed.erase(at, end - at + 1);
      else
        at = std::string::npos;
    }
    char report[160];
    int n = snprintf(report, sizeof report,
                     "\x1B[1;24r\x1B[24;1H\x1B[0;94mRun # %d complete..\r\n\x1B[0;92m\r\n"
                     "BBS-name: :   Time delay: 1000 \r\n\x1B[0;93m['Q' to quit. <space> to "
                     "force] Counting down...\x1B[0;91m 1000 ",
                     run);
    (void)!write(1, report, static_cast<size_t>(n));
  }
}

// CPU share and wake-ups of a running process over `seconds`, from one second
// after its start.
struct Steady {
  Sample first, last;
  size_t ticks = 0;
};

Steady MeasureSteady(Child& c, double seconds) {
  Steady m;
  Pump(c, 1.0);
  m.first = SampleOf(c.pid);
  size_t firstChunk = c.chunks.size();
  Pump(c, seconds);
  m.last = SampleOf(c.pid);
  for (size_t k = firstChunk; k < c.chunks.size(); ++k)
    m.ticks += c.chunks[k].bytes.find("\x1B[49G") != std::string::npos;
  return m;
}

// Reads until `text` has arrived, for at most `seconds`; false when it did
// not come.
bool PumpUntil(Child& c, const std::string& text, double seconds) {
  double end = RealNow() + seconds;
  std::string seen;
  size_t from = c.chunks.size();
  while (RealNow() < end) {
    Pump(c, 0.01);
    for (; from < c.chunks.size(); ++from) seen += c.chunks[from].bytes;
    if (seen.find(text) != std::string::npos) return true;
    if (seen.size() > text.size() * 4 + 65536) seen.erase(0, seen.size() - text.size() * 4);
  }
  return false;
}

// `runs` forced runs in a row, typed ahead as spaces: the time from the
// first space to the last report, and the process's own CPU and wake-ups
// over them.
struct Runs {
  double seconds = -1;
  Sample own;
};

Runs MeasureRuns(const std::vector<std::string>& command, const std::string& ready, int runs) {
  Child c = Start(command);
  Runs out;
  if (PumpUntil(c, ready, 5)) {
    Pump(c, 0.2);
    Sample before = SampleOf(c.pid);
    double started = RealNow();
    std::string spaces(static_cast<size_t>(runs), ' ');
    Type(c, spaces.c_str());
    if (PumpUntil(c, "Run # " + std::to_string(runs) + " complete..", 60)) {
      out.seconds = RealNow() - started;
      out.own = Minus(SampleOf(c.pid), before);
    }
  }
  Type(c, "q");
  Pump(c, 0.1);
  Type(c, "y");
  Pump(c, 0.1);
  kill(c.pid, SIGKILL);
  Finish(c);
  return out;
}

// The bytes the program writes for each forced run of `sh -c :`, on a
// terminal that keeps its size (the spaces typed ahead, every cursor
// question answered) and to a pipe (the spaces on its input): the
// difference of a round of `runs` and a round of none, over `runs`.
double BytesPerRunOnTerminal(const std::string& taviko, int runs) {
  size_t bytes[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    Child c = Start({taviko, ":/1000"});
    if (!PumpUntil(c, "Counting down...", 5)) return -1;
    if (round == 1) {
      Type(c, std::string(static_cast<size_t>(runs), ' ').c_str());
      if (!PumpUntil(c, "Run # " + std::to_string(runs) + " complete..", 60)) return -1;
    }
    Pump(c, 0.3);  // the countdown after it
    Type(c, "q");
    PumpUntil(c, "(Y or N)...", 5);
    Type(c, "y");
    Finish(c);
    for (const Chunk& chunk : c.chunks) bytes[round] += chunk.bytes.size();
  }
  return static_cast<double>(bytes[1] - bytes[0]) / runs;
}

double BytesPerRunOnPipe(const std::string& taviko, int runs) {
  double bytes[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    std::string command = "printf '%" + std::to_string(round == 1 ? runs : 0) + "s' '' | " +
                          taviko + " :/1000 | wc -c";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    if (fscanf(p, "%lf", &bytes[round]) != 1) bytes[round] = -1;
    pclose(p);
  }
  return (bytes[1] - bytes[0]) / runs;
}

// The system calls that `command` makes itself (its children not counted)
// for each of `runs` forced runs, counted by strace: the difference of a
// round of `runs` and a round of none, over `runs`; -1 without strace.
double SystemCallsPerRun(const std::vector<std::string>& command, const std::string& ready,
                         int runs) {
  if (system("command -v strace >/dev/null 2>&1") != 0) return -1;
  auto callsFor = [&](int n) -> long {
    char path[] = "/tmp/taviko-bench-strace-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    std::vector<std::string> traced = {"strace", "-c", "-o", path};
    traced.insert(traced.end(), command.begin(), command.end());
    Child c = Start(traced);
    long calls = -1;
    if (PumpUntil(c, ready, 5)) {
      Pump(c, 0.2);
      std::string spaces(static_cast<size_t>(n), ' ');
      Type(c, spaces.c_str());
      if (n == 0 || PumpUntil(c, "Run # " + std::to_string(n) + " complete..", 60)) {
        Type(c, "q");
        Pump(c, 0.1);
        Type(c, "y");
        Finish(c);
        // The summary's last line: "100.00 seconds usecs/call calls errors total".
        if (FILE* f = fopen(path, "r")) {
          char line[256];
          while (fgets(line, sizeof line, f))
            if (strstr(line, " total")) {
              double share, seconds;
              long perCall, total;
              if (sscanf(line, "%lf %lf %ld %ld", &share, &seconds, &perCall, &total) == 4)
                calls = total;
            }
          fclose(f);
        }
      }
    }
    if (c.pid > 0 && kill(c.pid, 0) == 0) {
      kill(c.pid, SIGKILL);
      Finish(c);
    }
    unlink(path);
    return calls;
  };
  long some = callsFor(runs), none = callsFor(0);
  return some < 0 || none < 0 ? -1 : static_cast<double>(some - none) / runs;
}

// The processes of one wine prefix: the program, wine's console, services
// and wineserver, told by the WINEPREFIX in their environment.
std::vector<pid_t> WineProcesses(const std::string& prefix) {
  std::vector<pid_t> out;
  std::string wanted = "WINEPREFIX=" + prefix;
  DIR* proc = opendir("/proc");
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    FILE* f = fopen((std::string("/proc/") + e->d_name + "/environ").c_str(), "r");
    if (!f) continue;
    std::string environment;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) environment.append(buffer, n);
    fclose(f);
    for (size_t at = 0; at < environment.size();) {
      size_t end = environment.find('\0', at);
      if (end == std::string::npos) end = environment.size();
      if (environment.compare(at, end - at, wanted) == 0) {
        out.push_back(static_cast<pid_t>(atoi(e->d_name)));
        break;
      }
      at = end + 1;
    }
  }
  closedir(proc);
  return out;
}

// Whether the command line of `pid` names the file `name` (any case).
bool CommandNames(pid_t pid, const std::string& name) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r");
  if (!f) return false;
  std::string line;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) line.append(buffer, n);
  fclose(f);
  for (char& c : line) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return line.find(name) != std::string::npos;
}

// A Windows program on wine's console over a steady `seconds`: its own
// process, every thread counted, and every process of its prefix.
struct WineFigures {
  Sample own, prefix;
  size_t processes = 0;
};

WineFigures WineSteady(const std::string& exe, const std::string& arguments,
                       const std::string& prefix, double seconds) {
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  std::vector<std::string> command = {"/usr/lib/wine/wine64", exe};
  if (!arguments.empty()) command.push_back(arguments);
  Child wine = Start(command);
  Pump(wine, 4.0);  // wine's start, and the first second of the countdown
  std::vector<pid_t> pids = WineProcesses(prefix);
  std::string name = exe.substr(exe.rfind('/') + 1);
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::vector<Sample> first;
  for (pid_t pid : pids) first.push_back(SampleOf(pid));
  Pump(wine, seconds);
  WineFigures out;
  out.processes = pids.size();
  for (size_t i = 0; i < pids.size(); ++i) {
    Sample d = Minus(SampleOf(pids[i]), first[i]);
    out.prefix.cpuSeconds += d.cpuSeconds;
    out.prefix.wakeups += d.wakeups;
    if (CommandNames(pids[i], name)) out.own = d;
  }
  Type(wine, "q");
  Pump(wine, 0.3);
  Type(wine, "y");
  Finish(wine);
  return out;
}

double Ratio(double a, double b) { return b > 0 ? a / b : -1; }

void Row(const char* what, double a, double b, const char* format = "%14.6f") {
  printf("%-44s ", what);
  printf(format, a);
  printf(" ");
  printf(format, b);
  printf(" %9.2fx\n", Ratio(a, b));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor") Floor();
  if (argc == 2 && std::string(argv[1]) == "--timer-floor") TimerFloor();
  if (argc == 2 && std::string(argv[1]) == "--run-floor") RunFloor();
  if (argc == 2 && std::string(argv[1]) == "--instruction-floor") InstructionFloor();
  if (argc == 3 && std::string(argv[1]) == "--bytes-per-run") {
    // The bytes alone, as the README quotes them.
    printf("%.1f %.1f\n", BytesPerRunOnTerminal(argv[2], 100), BytesPerRunOnPipe(argv[2], 100));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--calls-per-run") {
    printf("%.1f\n", SystemCallsPerRun({argv[2], ":/1000"}, "Counting down...", 200));
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--key-floor") KeyFloor();
  // One figure of the program's beside the same of its floor, with their
  // ratio, as the README quotes it.
  struct Figure {
    const char* flag;
    double (*measure)(const std::vector<std::string>& command);
    const char* argument;  // the program's
    const char* floor;     // the floor's flag
    int decimals;
  };
  const Figure figures[] = {
      {"--instructions-per-tick", InstructionsPerTick, "nosuch/1000", "--instruction-floor", 0},
      {"--instructions-per-key", InstructionsPerKey, "nosuch/1000", "--key-floor", 0},
      {"--cpu-per-key", CpuPerKey, "nosuch/1000", "--key-floor", 1},
      {"--key-delays", MedianKeyDelay, "nosuch/60", "--key-floor", 3},
  };
  for (const Figure& f : figures)
    if (argc == 3 && std::string(argv[1]) == f.flag) {
      double own = f.measure({argv[2], f.argument}), least = f.measure({argv[0], f.floor});
      printf("%.*f %.*f %.2fx\n", f.decimals, own, f.decimals, least, Ratio(own, least));
      return 0;
    }
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/taviko [path/to/taviko.exe [path/to/console_floor.exe]]\n",
            argv[0]);
    return 2;
  }
  std::string taviko = argv[1];
  const double kSeconds = 10;
  // 1. A quiet countdown: CPU, wake-ups and tick delays over ten seconds.
  WaitForSecondPlus(0.5);
  Child quiet = Start({taviko, "nosuch/13"});
  double started = RealNow();
  // The steady countdown: from the second after the start to ten seconds later.
  Steady steady = MeasureSteady(quiet, kSeconds);
  Type(quiet, "q");
  Pump(quiet, 0.1);
  Type(quiet, "y");
  Finish(quiet);
  std::vector<double> ticks = TickDelays(quiet, "\x1B[49G", started + 0.6);

  // 2. Keys: Q and N in turn, each timed from the write to its answer,
  // beside the key floor's.
  std::vector<double> keyDelays = KeyDelays({taviko, "nosuch/60"}, 20);
  std::vector<double> floorKeyDelays = KeyDelays({argv[0], "--key-floor"}, 20);

  // 3. The floors: the same wake-up and write each second and nothing else,
  // sleeping to the second, and waiting on a timer beside standard input.
  Child floor = Start({argv[0], "--floor"});
  double floorStarted = RealNow();
  Steady floorSteady = MeasureSteady(floor, kSeconds);
  kill(floor.pid, SIGKILL);
  Finish(floor);
  std::vector<double> floorTicks = TickDelays(floor, "\x1B[49G", floorStarted + 0.6);
  Child timerFloor = Start({argv[0], "--timer-floor"});
  Steady timerSteady = MeasureSteady(timerFloor, kSeconds);
  kill(timerFloor.pid, SIGKILL);
  Finish(timerFloor);
  // Two more rounds of each, in turn: a tick costs some tens of microseconds,
  // so one round's CPU varies by a third from the next; the steady figures
  // are those of each program's round with the least CPU.
  auto cpu = [](const Steady& m) { return m.last.cpuSeconds - m.first.cpuSeconds; };
  for (int round = 1; round < 3; ++round) {
    Child again = Start({taviko, "nosuch/13"});
    Steady s = MeasureSteady(again, kSeconds);
    Type(again, "q");
    Pump(again, 0.1);
    Type(again, "y");
    Finish(again);
    if (cpu(s) < cpu(steady)) steady = s;
    for (auto [name, best] :
         {std::pair{"--floor", &floorSteady}, {"--timer-floor", &timerSteady}}) {
      Child f = Start({argv[0], name});
      Steady fs = MeasureSteady(f, kSeconds);
      kill(f.pid, SIGKILL);
      Finish(f);
      if (cpu(fs) < cpu(*best)) *best = fs;
    }
  }

  // 4. The shell loop with sleep 1.
  WaitForSecondPlus(0.5);
  Child shell =
      Start({"/bin/sh", "-c",
             "i=10; while [ $i -gt 0 ]; do printf '\\r%s ' $i; sleep 1; i=$((i-1)); done"});
  double shellStarted = RealNow();
  Pump(shell, kSeconds + 1);
  Finish(shell);
  std::vector<double> shellTicks = TickDelays(shell, "\r", shellStarted + 0.6);

  // 5. Forced runs of `sh -c :`, typed ahead, beside the floor that does the
  // same terminal work for each; the better of three rounds of each.
  const int kRuns = 1000;
  Runs runs, runFloor;
  for (int round = 0; round < 3; ++round) {
    Runs t = MeasureRuns({taviko, ":/1000"}, "Counting down...", kRuns);
    Runs f = MeasureRuns({argv[0], "--run-floor"}, "", kRuns);
    if (runs.seconds < 0 || (t.seconds >= 0 && t.seconds < runs.seconds)) runs = t;
    if (runFloor.seconds < 0 || (f.seconds >= 0 && f.seconds < runFloor.seconds)) runFloor = f;
  }

  long tavikoWakeups = quiet.usage.ru_nvcsw;
  long shellWakeups = shell.usage.ru_nvcsw;
  printf("%-44s %14s %14s\n", "10-second countdown", "taviko", "sh + sleep 1");
  printf("%-44s %14.4f %14.4f\n", "CPU seconds (whole run)", CpuSeconds(quiet.usage),
         CpuSeconds(shell.usage));
  printf("%-44s %13.4f%% %13.4f%%\n", "share of one CPU", CpuSeconds(quiet.usage) / kSeconds * 100,
         CpuSeconds(shell.usage) / kSeconds * 100);
  printf("%-44s %14ld %14ld\n", "wake-ups (voluntary switches, whole run)", tavikoWakeups,
         shellWakeups);
  printf("%-44s %14zu %14zu\n", "ticks shown", ticks.size(), shellTicks.size());
  printf(
      "%-44s %14.2f %14.2f\n", "wake-ups per tick shown (whole run)",
      ticks.empty() ? -1.0 : static_cast<double>(tavikoWakeups) / static_cast<double>(ticks.size()),
      shellTicks.empty()
          ? -1.0
          : static_cast<double>(shellWakeups) / static_cast<double>(shellTicks.size()));
  printf("%-44s %14.3f %14.3f\n", "ms from the change of second to the count", Median(ticks),
         Median(shellTicks));
  printf("%-44s %14.3f %14s\n", "ms from a key to its answer (median of 20)", Median(keyDelays),
         "n/a");
  printf("%-44s %14s %14s %10s\n", "", "taviko", "key floor", "ratio");
  Row("ms from a key to its answer (median of 20)", Median(keyDelays), Median(floorKeyDelays),
      "%14.3f");

  auto wakeups = [](const Steady& m) {
    return static_cast<double>(m.last.wakeups - m.first.wakeups);
  };
  printf("\n%-44s %14s %14s %10s\n", "steady 10 s from the 2nd second (best of 3)", "taviko",
         "timer floor", "ratio");
  Row("CPU seconds", cpu(steady), cpu(timerSteady));
  Row("wake-ups (voluntary switches)", wakeups(steady), wakeups(timerSteady), "%14.0f");
  Row("ticks shown", static_cast<double>(steady.ticks), static_cast<double>(timerSteady.ticks),
      "%14.0f");
  printf("%-44s %14s %14s %10s\n", "", "taviko", "sleep floor", "");
  Row("CPU seconds", cpu(steady), cpu(floorSteady));
  Row("ms from the change of second to the count", Median(ticks), Median(floorTicks), "%14.3f");
  printf("%-44s %14.3f\n", "ms the tick comes after the floor's (medians)",
         Median(ticks) - Median(floorTicks));

  // Instructions per tick, counted exactly under callgrind.
  if (system("command -v valgrind >/dev/null 2>&1") == 0) {
    double own = InstructionsPerTick({taviko, "nosuch/1000"});
    double least = InstructionsPerTick({argv[0], "--instruction-floor"});
    printf("\n%-44s %14s %14s %10s\n", "instructions per tick (callgrind)", "taviko",
           "instr. floor", "ratio");
    Row("instructions", own, least, "%14.0f");
    printf("%-44s %14s %14s %10s\n", "instructions per key, Q and N (callgrind)", "taviko",
           "key floor", "ratio");
    Row("instructions", InstructionsPerKey({taviko, "nosuch/1000"}),
        InstructionsPerKey({argv[0], "--key-floor"}), "%14.0f");
  }

  printf("\n%-44s %14s %14s %10s\n", "forced runs of sh -c : (best of 3)", "taviko", "run floor",
         "ratio");
  Row("seconds for 1000 runs", runs.seconds, runFloor.seconds, "%14.4f");
  Row("own CPU microseconds per run", runs.own.cpuSeconds / kRuns * 1e6,
      runFloor.own.cpuSeconds / kRuns * 1e6, "%14.1f");
  Row("own wake-ups per run", static_cast<double>(runs.own.wakeups) / kRuns,
      static_cast<double>(runFloor.own.wakeups) / kRuns, "%14.2f");
  Row("bytes per run: terminal / pipe (100 runs)", BytesPerRunOnTerminal(taviko, 100),
      BytesPerRunOnPipe(taviko, 100), "%14.1f");
  Row("own system calls per run (strace, 200 runs)",
      SystemCallsPerRun({taviko, ":/1000"}, "Counting down...", 200),
      SystemCallsPerRun({argv[0], "--run-floor"}, "", 200), "%14.1f");

  // 6. taviko.exe on wine's console, beside a floor program that waits on the
  // console input to the next second and writes the count in one call.
  if (argc >= 3) {
    std::string exe = argv[2];
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    std::string floorExe = argc >= 4 ? argv[3] : dir + "bench/console_floor.exe";
    std::string prefix = dir + "wineprefix";
    if (char* absolute = realpath(prefix.c_str(), nullptr)) {
      prefix = absolute;
      free(absolute);
    }
    // Three rounds of each, in turn; the figures are those of each program's
    // round with the least CPU of its own.
    WineFigures wine, wineFloor;
    for (int round = 0; round < 3; ++round) {
      WineFigures t = WineSteady(exe, "nosuch/30", prefix, kSeconds);
      WineFigures f = WineSteady(floorExe, "", prefix, kSeconds);
      if (round == 0 || t.own.cpuSeconds < wine.own.cpuSeconds) wine = t;
      if (round == 0 || f.own.cpuSeconds < wineFloor.own.cpuSeconds) wineFloor = f;
    }
    printf("\n%-44s %14s %14s %10s\n", "steady 10 s on wine 8's console (best of 3)", "taviko.exe",
           "console floor", "ratio");
    Row("own CPU seconds (every thread)", wine.own.cpuSeconds, wineFloor.own.cpuSeconds);
    Row("own switches per second (every thread)", static_cast<double>(wine.own.wakeups) / kSeconds,
        static_cast<double>(wineFloor.own.wakeups) / kSeconds, "%14.1f");
    Row("prefix CPU seconds (every process)", wine.prefix.cpuSeconds, wineFloor.prefix.cpuSeconds);
    Row("prefix switches per second (every process)",
        static_cast<double>(wine.prefix.wakeups) / kSeconds,
        static_cast<double>(wineFloor.prefix.wakeups) / kSeconds, "%14.1f");
    printf("%-44s %14zu %14zu\n", "processes in the prefix", wine.processes, wineFloor.processes);
  }
  return 0;
}
