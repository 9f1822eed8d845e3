// A real terminal emulator (libvterm) that reads back what the program wrote.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

struct TerminalScreen {
  TerminalScreen(int rows, int columns);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Bytes from the program to the terminal.
  void Feed(std::string_view bytes);
  // The terminal's new size, as when its window is resized.
  void Resize(int newRows, int newColumns);
  // What the terminal answered since the last call (cursor reports).
  std::string TakeAnswers();

  // Row `row` (1-based) as UTF-8, trailing blanks removed.
  std::string Row(int row) const;
  // One cell (1-based) as UTF-8; a blank for an empty cell.
  std::string Cell(int row, int column) const;
  // All rows joined with "\n", trailing blanks and empty last rows removed.
  std::string Text() const;
  // The PC colour number of the cell's foreground: 7 for the terminal's
  // default colour, 0..15 for the 16 colours, -1 for anything else.
  int Colour(int row, int column) const;
  bool Blink(int row, int column) const;
  // Whether any cell on the screen has a colour other than the default.
  bool AnyColour() const;
  // Whether what is written next would have the terminal's default colours.
  bool PenIsDefault() const;
  int CursorRow() const;
  int CursorColumn() const;

  int rows;
  int columns;
  bool cursorVisible = true;
  bool altScreen = false;
  int mouse = 0;  // the mouse reports asked for; 0: none
  int bells = 0;
  // How the cursor question is answered while origin mode is on. libvterm
  // itself always counts from the top of the screen; xterm, VTE and urxvt
  // count from the top of the scroll region; kitty 0.26 names row 1
  // whatever the cursor's row.
  enum OriginAnswers { FromScreenTop, FromRegionTop, RowOne };
  OriginAnswers originAnswers = FromScreenTop;
  VTerm* vt;
  VTermScreen* screen;

 private:
  // Follows origin mode, the region's top and the cursor saves in `bytes`.
  void FollowOrigin(std::string_view bytes);
  bool origin = false, savedOrigin = false;
  int regionTop = 1;
  std::string answers;
};
