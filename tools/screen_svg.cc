// Draws a picture of the program at work: it runs the real program in a
// pseudo-terminal of 80x25 with a board program that prints a line, forces a
// run, lets the next countdown tick, reads the screen back through libvterm
// and writes it as SVG, cell by cell, in the PC's 16 colours on black. The
// terminal is first given what a shell gives it: the prompt and the command
// on its bottom row, then the line end of the Enter that started the
// program; so the command stands above the banner, and the bottom row, the
// terminal's own, is blank.
//
//   screen_svg path/to/taviko docs/screen.svg
#include <cstdio>
#include <fstream>
#include <string>

#include "pty_session.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;

const char* const kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// One <text> for each run of written cells of one colour: every cell at its
// own x, so that the grid holds whatever the font's widths.
std::string Svg(const TerminalScreen& screen) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kColumns * kCellWidth) + "\" height=\"" +
                    std::to_string(kRows * kCellHeight) + "\" font-family=\"monospace\" " +
                    "font-size=\"16\" xml:space=\"preserve\">\n" +
                    "<title>TAVIKO at work: banner, settings line, a finished run and a live "
                    "countdown</title>\n" +
                    "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  for (int row = 1; row <= kRows; ++row) {
    if (row == kRows)
      out += "<!-- the bottom row: the terminal's own, never written by the program -->\n";
    int column = 1;
    while (column <= kColumns) {
      if (screen.Cell(row, column) == " ") {
        ++column;
        continue;
      }
      int colour = screen.Colour(row, column);
      int first = column;
      std::string text, xs;
      while (column <= kColumns && screen.Cell(row, column) != " " &&
             screen.Colour(row, column) == colour) {
        text += screen.Cell(row, column);
        if (!xs.empty()) xs += ' ';
        xs += std::to_string((column - 1) * kCellWidth);
        ++column;
      }
      out += "<text data-row=\"" + std::to_string(row) + "\" data-col=\"" + std::to_string(first) +
             "\" x=\"" + xs + "\" y=\"" + std::to_string(row * kCellHeight - 5) + "\" fill=\"" +
             kPalette[colour >= 0 && colour < 16 ? colour : 7] + "\">" + Escaped(text) +
             "</text>\n";
    }
  }
  return out + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s path/to/taviko output.svg\n", argv[0]);
    return 2;
  }
  const std::string counting = "['Q' to quit. <space> to force] Counting down...";
  // The sysop's command on the bottom row, and the Enter that ran it.
  PtySession s(argv[1], {"hello/30"}, "\x1B[25;1H~/board$ taviko hello/30\r\n",
               {"PATH=" + BoardDirectory() + ":/usr/bin:/bin"}, kRows, kColumns);
  auto status = [&] { return s.screen.Row(s.screen.CursorRow()); };
  bool ok = s.WaitUntil([&] { return status().rfind(counting, 0) == 0; });
  s.Type(" ");
  ok = ok && s.WaitForText("Run # 1 complete..") &&
       s.WaitUntil([&] { return status().rfind(counting + " 2", 0) == 0; }, 5);
  if (!ok) {
    std::fprintf(stderr, "the program did not show a run and a countdown:\n%s\n",
                 s.screen.Text().c_str());
    return 1;
  }
  std::ofstream(argv[2]) << Svg(s.screen);
  s.Type("q");
  s.WaitForText("Quit to DOS?");
  s.Type("y");
  s.WaitForExit();
  return 0;
}
