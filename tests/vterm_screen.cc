/*
 * Runs a program's output through libvterm and reads the resulting cells, cursor, pen and modes
 * back. Bytes enter through Feed, which can rewrite cursor reports to imitate terminals that count
 * rows differently in origin mode; TakeAnswers hands the reports over. Callbacks update the public
 * mode fields and the bell count while libvterm parses. Rows and columns are 1-based here and
 * 0-based in libvterm, so the queries convert at the call.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include <cstdio>

namespace {

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  TerminalScreen* screen = static_cast<TerminalScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) screen->cursorVisible = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) screen->altScreen = value->boolean;
  if (prop == VTERM_PROP_MOUSE) screen->mouse = value->number;
  // libvterm keeps a changed property only when this callback returns nonzero.
  return 1;
}

int OnBell(void* user) {
  ++static_cast<TerminalScreen*>(user)->bells;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, nullptr, nullptr,
};

// U+00E9 takes the second branch and becomes C3 A9; U+2500 takes the third and becomes E2 94 80.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

TerminalScreen::TerminalScreen(int r, int c) : rows(r), columns(c) {
  vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  // libvterm holds this object's address from here on, so the object must not move. Setting the
  // callbacks before the reset lets them receive the property values it sends.
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt); }

void TerminalScreen::Feed(std::string_view bytes) {
  // Up to each cursor question, so that its answer is made in the modes in
  // force when it was asked.
  static constexpr std::string_view kAsk = "\x1B[6n";
  // With FromScreenTop the loop is skipped and the answers stay inside libvterm until TakeAnswers.
  for (size_t at = bytes.find(kAsk); originAnswers != FromScreenTop && at != std::string_view::npos;
       at = bytes.find(kAsk)) {
    std::string_view part = bytes.substr(0, at + kAsk.size());
    FollowOrigin(part);
    vterm_input_write(vt, part.data(), part.size());
    char buffer[64];
    size_t n = vterm_output_read(vt, buffer, sizeof buffer);
    int row = 0, column = 0;
    std::string answer(buffer, n);
    // With the region's top at row 5, libvterm's row 7 becomes 3 for FromRegionTop and 1 for
    // RowOne. Outside origin mode the answer passes unchanged.
    if (origin && std::sscanf(answer.c_str(), "\x1B[%d;%dR", &row, &column) == 2) {
      row = originAnswers == RowOne ? 1 : row - regionTop + 1;
      answer = "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "R";
    }
    answers += answer;
    bytes.remove_prefix(part.size());
  }
  // The rest holds no question but may change origin mode or the region, on which later answers
  // depend.
  if (originAnswers != FromScreenTop) FollowOrigin(bytes);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen);
}

void TerminalScreen::FollowOrigin(std::string_view bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1B') continue;
    std::string_view rest = bytes.substr(i);
    // The literal is split because a 7 straight after \x1B would be read as part of the hex
    // escape. ESC 7 saves origin mode along with the cursor, and ESC 8 restores it.
    if (rest.substr(0, 2) ==
        "\x1B"
        "7")
      savedOrigin = origin;
    if (rest.substr(0, 2) ==
        "\x1B"
        "8")
      origin = savedOrigin;
    if (rest.substr(0, 5) == "\x1B[?6h") origin = true;
    if (rest.substr(0, 5) == "\x1B[?6l") origin = false;
    int top = 0, bottom = 0;
    char final = 0;
    // sscanf needs a terminated string, which a view does not promise. ESC[5;20r sets the top to
    // 5; the final letter is checked because other sequences also carry two numbers.
    std::string head(rest.substr(0, 16));
    if (head.rfind("\x1B[r", 0) == 0)
      regionTop = 1;
    else if (std::sscanf(head.c_str(), "\x1B[%d;%d%c", &top, &bottom, &final) == 3 && final == 'r')
      regionTop = top;
  }
}

void TerminalScreen::Resize(int newRows, int newColumns) {
  // Row, Text and AnyColour loop up to these, so they must match libvterm's size.
  rows = newRows;
  columns = newColumns;
  vterm_set_size(vt, rows, columns);
  vterm_screen_flush_damage(screen);
}

std::string TerminalScreen::TakeAnswers() {
  // Answers already collected by Feed come first, then whatever libvterm still holds.
  std::string out = answers;
  answers.clear();
  char buffer[256];
  size_t n;
  while ((n = vterm_output_read(vt, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

std::string TerminalScreen::Cell(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) return " ";
  std::string out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
    AppendUtf8(out, cell.chars[i]);
  return out;
}

std::string TerminalScreen::Row(int row) const {
  std::string out;
  for (int c = 1; c <= columns; ++c) out += Cell(row, c);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string TerminalScreen::Text() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) out += Row(r) + "\n";
  // One line end is always left, so a blank screen gives a single "\n".
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n')
    out.pop_back();
  return out;
}

int TerminalScreen::Colour(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx > 15) return -1;
  // ANSI counts red as 1 and blue as 4, the PC the other way round; the brightness bit carries
  // over. Bright red, index 9, gives 8 + 4 = 12.
  static const int kPc[] = {0, 4, 2, 6, 1, 5, 3, 7};
  int idx = cell.fg.indexed.idx;
  return (idx & 8) + kPc[idx & 7];
}

bool TerminalScreen::Blink(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.blink;
}

bool TerminalScreen::AnyColour() const {
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r - 1, c - 1}, &cell);
      if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || cell.attrs.blink) return true;
    }
  return false;
}

int TerminalScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.row + 1;
}

int TerminalScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.col + 1;
}

// Asks for the current pen rather than a cell, so nothing need be written first.
bool TerminalScreen::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vt);
  VTermValue fg, bg, blink, bold;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) &&
         !blink.boolean && !bold.boolean;
}
