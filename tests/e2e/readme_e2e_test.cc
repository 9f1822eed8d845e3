// The README's first command, taken from the README itself and run as it
// stands in a pseudo-terminal, from a copy of the source tree: it builds the
// program and runs the sample board, which is counted down, run and reported.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "countdown_steps.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

// The first indented block under the heading `## The two commands`.
std::string FirstCommandOfReadme(const fs::path& readme) {
  std::ifstream in(readme);
  std::string line, block;
  bool underHeading = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (underHeading) break;
      underHeading = line == "## The two commands";
      continue;
    }
    if (!underHeading) continue;
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      break;
    }
  }
  return block;
}

// The source tree without what builds and packaging leave in it.
void CopySourceTree(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (name.rfind("build", 0) == 0 || name.rfind("obj-", 0) == 0 || name == ".git" ||
        name == "debian")
      continue;
    fs::copy(e.path(), to / name, fs::copy_options::recursive);
  }
}

struct TemporaryDirectory {
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "taviko-readme-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

}  // namespace

TEST(Readme, TheFirstCommandBuildsAndRunsTheSampleBoard) {
#ifdef TAVIKO_SANITIZED
  GTEST_SKIP() << "the README's build is the plain one: checked by the build without sanitizers";
#endif
  std::string command = FirstCommandOfReadme(fs::path(TAVIKO_SOURCE_DIR) / "README.md");
  ASSERT_NE(std::string::npos, command.find("taviko demo/5")) << command;
  TemporaryDirectory copy;
  ASSERT_FALSE(copy.path.empty());
  CopySourceTree(TAVIKO_SOURCE_DIR, copy.path);
  // On a fresh machine without GoogleTest the command builds the program
  // alone; here the tests' libraries are installed, so the build directory
  // is first configured without the tests, and the command as written then
  // configures and builds it again.
  std::string configure = "cmake -S '" + copy.path.string() + "' -B '" +
                          (copy.path / "build").string() + "' -DBUILD_TESTING=OFF >/dev/null";
  ASSERT_EQ(0, system(configure.c_str()));

  fs::path here = fs::current_path();
  fs::current_path(copy.path);
  PtySession s("/bin/sh", {"-c", command});
  fs::current_path(here);

  ASSERT_TRUE(s.WaitForText("Counting down...", 240)) << s.screen.Text();
  EXPECT_NE(std::string::npos, s.screen.Text().find("BBS-name: DEMO   Time delay: 5"));
  ASSERT_TRUE(s.WaitForText("Run # 1 complete..", 20)) << s.screen.Text();
  std::string shown = s.screen.Text();
  EXPECT_NE(std::string::npos, shown.find("Running 'DEMO'..."));
  EXPECT_NE(std::string::npos, shown.find("DEMO board: run 1 at ")) << shown;
  std::ifstream runs(copy.path / "examples" / "board" / "DEMO.runs");
  int counted = 0;
  runs >> counted;
  EXPECT_EQ(1, counted);
  WaitForNextCountdown(s);
  s.Type("q");
  ASSERT_TRUE(s.WaitForText(kAsking)) << s.screen.Text();
  s.Type("y");
  int status = s.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(s.WaitForText("BBS run done...."));
}
