// Measures a 10-second countdown of the real program in a pseudo-terminal,
// side by side with the least possible countdown (sleeping to an absolute
// time) and a shell loop that counts down with `sleep 1`:
// CPU time, wake-ups (context switches), the delay from each change of the
// second to the new count on the screen, and the delay from a key to its
// answer. Not a test: it prints figures.
//
//   bench/countdown_bench build/taviko
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
    if (c.chunks.back().bytes.find("\x1B[6n") != std::string::npos)
      (void)!write(c.master, "\x1B[1;1R", 6);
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

Sample SampleOf(pid_t pid) {
  Sample s;
  std::string base = "/proc/" + std::to_string(pid);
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

double CpuSeconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void WaitForSecondPlus(double fraction) {
  double now = RealNow();
  double target = static_cast<double>(static_cast<long>(now)) + 1 + fraction;
  usleep(static_cast<useconds_t>((target - now) * 1e6));
}

}  // namespace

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

// CPU and wake-ups of taviko.exe under wine over a steady `seconds`, summed
// over every process of its prefix.
Sample WineSteady(const std::string& exe, const std::string& prefix, double seconds) {
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  Child wine = Start({"/usr/lib/wine/wine64", exe, "nosuch/30"});
  Pump(wine, 4.0);  // wine's start, and the first second of the countdown
  std::vector<pid_t> pids = WineProcesses(prefix);
  Sample first, last;
  for (pid_t pid : pids) {
    Sample s = SampleOf(pid);
    first.cpuSeconds += s.cpuSeconds;
    first.wakeups += s.wakeups;
  }
  Pump(wine, seconds);
  for (pid_t pid : pids) {
    Sample s = SampleOf(pid);
    last.cpuSeconds += s.cpuSeconds;
    last.wakeups += s.wakeups;
  }
  Type(wine, "q");
  Pump(wine, 0.3);
  Type(wine, "y");
  Finish(wine);
  Sample steady;
  steady.cpuSeconds = last.cpuSeconds - first.cpuSeconds;
  steady.wakeups = last.wakeups - first.wakeups;
  steady.preemptions = static_cast<long>(pids.size());
  return steady;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor") Floor();
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/taviko [path/to/taviko.exe [wine prefix]]\n", argv[0]);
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

  // 2. Keys: Q and N in turn, each timed from the write to its answer.
  Child keyed = Start({taviko, "nosuch/60"});
  Pump(keyed, 0.5);
  std::vector<double> keyDelays;
  for (int i = 0; i < 20; ++i) {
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
          keyDelays.push_back((keyed.chunks[k].at - sent) * 1000);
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
  Finish(keyed);

  // 3. The floor: the same wake-up and write each second, and nothing else.
  Child floor = Start({argv[0], "--floor"});
  double floorStarted = RealNow();
  Steady floorSteady = MeasureSteady(floor, kSeconds);
  kill(floor.pid, SIGKILL);
  Finish(floor);
  std::vector<double> floorTicks = TickDelays(floor, "\x1B[49G", floorStarted + 0.6);

  // 4. The shell loop with sleep 1.
  WaitForSecondPlus(0.5);
  Child shell =
      Start({"/bin/sh", "-c",
             "i=10; while [ $i -gt 0 ]; do printf '\\r%s ' $i; sleep 1; i=$((i-1)); done"});
  double shellStarted = RealNow();
  Pump(shell, kSeconds + 1);
  Finish(shell);
  std::vector<double> shellTicks = TickDelays(shell, "\r", shellStarted + 0.6);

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
  auto cpu = [](const Steady& m) { return m.last.cpuSeconds - m.first.cpuSeconds; };
  printf("\n%-44s %14s %14s\n", "steady 10 s after the first second", "taviko", "floor");
  printf("%-44s %14.6f %14.6f\n", "CPU seconds", cpu(steady), cpu(floorSteady));
  printf("%-44s %13.5f%% %13.5f%%\n", "share of one CPU", cpu(steady) / kSeconds * 100,
         cpu(floorSteady) / kSeconds * 100);
  printf("%-44s %14ld %14ld\n", "wake-ups (voluntary switches)",
         steady.last.wakeups - steady.first.wakeups,
         floorSteady.last.wakeups - floorSteady.first.wakeups);
  printf("%-44s %14ld %14ld\n", "preemptions (involuntary switches)",
         steady.last.preemptions - steady.first.preemptions,
         floorSteady.last.preemptions - floorSteady.first.preemptions);
  printf("%-44s %14zu %14zu\n", "ticks shown", steady.ticks, floorSteady.ticks);
  printf("%-44s %14.3f %14.3f\n", "ms from the change of second to the count", Median(ticks),
         Median(floorTicks));
  printf("%-44s %14.3f\n\n", "ms the tick comes after the floor's (medians)",
         Median(ticks) - Median(floorTicks));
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

  // 5. taviko.exe on wine's console, when it is named.
  if (argc >= 3) {
    std::string exe = argv[2];
    std::string prefix = argc >= 4 ? argv[3] : exe.substr(0, exe.rfind('/') + 1) + "wineprefix";
    if (char* absolute = realpath(prefix.c_str(), nullptr)) {
      prefix = absolute;
      free(absolute);
    }
    Sample wine = WineSteady(exe, prefix, kSeconds);
    printf("\n%-44s %14s %14s\n", "steady 10 s, taviko.exe on wine 8", "taviko", "taviko.exe");
    printf("%-44s %13.5f%% %13.5f%%\n", "share of one CPU (all of wine's processes)",
           cpu(steady) / kSeconds * 100, wine.cpuSeconds / kSeconds * 100);
    printf("%-44s %14.2f %14.2f\n", "wake-ups per tick (all of wine's processes)",
           static_cast<double>(steady.last.wakeups - steady.first.wakeups) / kSeconds,
           static_cast<double>(wine.wakeups) / kSeconds);
    printf("%-44s %14s %14ld\n", "processes measured", "1", wine.preemptions);
  }
  return 0;
}
