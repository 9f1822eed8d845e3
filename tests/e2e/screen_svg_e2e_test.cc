// The picture tool draws what the screen of a real run holds: its text rows,
// and the colour of known cells.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "countdown_steps.h"

namespace {

struct Drawn {
  std::map<int, std::string> rows;                  // row: its text, cell by cell
  std::map<std::pair<int, int>, std::string> fill;  // (row, column): colour
};

// Reads back the <text> runs: each code point is one cell from data-col on.
Drawn Read(const std::string& svg) {
  Drawn d;
  std::regex run(
      R"re(<text data-row="(\d+)" data-col="(\d+)" x="[^"]*" y="\d+" fill="(#[0-9A-F]{6})">([^<]*)</text>)re");
  for (std::sregex_iterator i(svg.begin(), svg.end(), run), end; i != end; ++i) {
    int row = std::stoi((*i)[1]);
    int column = std::stoi((*i)[2]);
    std::string text = std::regex_replace((*i)[4].str(), std::regex("&lt;"), "<");
    text = std::regex_replace(text, std::regex("&gt;"), ">");
    text = std::regex_replace(text, std::regex("&amp;"), "&");
    std::string& line = d.rows[row];
    for (size_t at = 0; at < text.size();) {
      size_t n = 1;
      unsigned char lead = static_cast<unsigned char>(text[at]);
      if (lead >= 0xF0)
        n = 4;
      else if (lead >= 0xE0)
        n = 3;
      else if (lead >= 0xC0)
        n = 2;
      // Cells are counted in code points; the line is kept as bytes.
      int cells = 0;
      for (unsigned char c : line) cells += (c & 0xC0) != 0x80;
      if (cells < column - 1) line.append(static_cast<size_t>(column - 1 - cells), ' ');
      line += text.substr(at, n);
      d.fill[{row, column}] = (*i)[3];
      ++column;
      at += n;
    }
  }
  return d;
}

}  // namespace

TEST(ScreenPicture, DrawsTheTextAndColoursOfARealRun) {
  std::string out = "/tmp/taviko-screen-" + std::to_string(getpid()) + ".svg";
  std::string command = std::string(TAVIKO_SCREEN_SVG) + " " + TAVIKO_BINARY + " " + out;
  ASSERT_EQ(0, system(command.c_str()));
  std::ifstream in(out);
  std::stringstream svg;
  svg << in.rdbuf();
  unlink(out.c_str());
  Drawn d = Read(svg.str());
  // The last rows hold the run and the live countdown; the bottom row, the
  // terminal's own, is blank, as the Enter that started the program left it;
  // the shell's command line stands above the banner.
  EXPECT_EQ(0u, d.rows.count(25)) << d.rows[25];
  EXPECT_EQ("~/board$ taviko hello/30", d.rows[7]);
  EXPECT_EQ("", d.rows[8]);
  EXPECT_TRUE(StartsWith(d.rows[24], kCounting + " 2")) << d.rows[24];
  EXPECT_EQ("BBS-name: HELLO   Time delay: 30", d.rows[23]);
  EXPECT_EQ("Run # 1 complete..", d.rows[21]);
  EXPECT_EQ("hello from the board", d.rows[20]);
  EXPECT_EQ("Running 'HELLO'...", d.rows[19]);
  EXPECT_TRUE(StartsWith(d.rows[18], kCounting + " 2")) << d.rows[18];
  EXPECT_EQ("BBS-name: HELLO   Time delay: 30", d.rows[17]);
  EXPECT_EQ("BBS auto-restarter  V1.0  by the TAVIKO project developers  5/20/91", d.rows[9]);
  EXPECT_EQ("#FFFF55", (d.fill[{9, 1}]));    // the title, yellow
  EXPECT_EQ("#FF55FF", (d.fill[{13, 10}]));  // a contact line, light magenta
  EXPECT_EQ("#55FF55", (d.fill[{23, 1}]));   // the settings line, light green
  EXPECT_EQ("#FFFF55", (d.fill[{24, 1}]));   // the prompt, yellow
  EXPECT_EQ("#FF5555", (d.fill[{24, 50}]));  // the count, light red
  EXPECT_EQ("#5555FF", (d.fill[{21, 1}]));   // the report, light blue
  EXPECT_EQ("#55FFFF", (d.fill[{19, 1}]));   // the running line, light cyan
  EXPECT_EQ("#AAAAAA", (d.fill[{7, 1}]));    // the shell's command, plain
}
