// The escape bytes of drawing steps: the cells of a step go out as they are
// where they are printable ASCII, and every other byte as its glyph, at any
// place in the step.
#include "rules/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of one step of `cells` in colour 7, drawn where the cursor
// stands.
std::string BytesOf(const std::string& cells, bool utf8) {
  std::vector<DrawOp> ops(1);
  ops[0].kind = DrawChars;
  ops[0].row = 1;
  ops[0].column = 1;
  ops[0].bytes.append(cells);
  AnsiPen pen;
  pen.colour = 7;
  std::string out;
  AppendAnsiBytes(out, ops, utf8, pen);
  return out;
}

TEST(AnsiBytes, EveryByteThatIsNotPrintableAsciiIsItsGlyphAtAnyPlaceOfAStep) {
  // The printable range's ends go out as they are.
  for (size_t length = 0; length <= 24; ++length) {
    std::string printable =
        length < 2 ? std::string(length, '~') : " ~" + std::string(length - 2, 'x');
    EXPECT_EQ(printable, BytesOf(printable, true));
  }
  // A byte just outside the range, at each place of steps of every length
  // up to 24 (under a word of four, between four and eight, words that
  // overlap, and three words), beside bytes that are just inside it.
  struct Other {
    char byte;
    std::string glyph;
  };
  const Other others[] = {
      {'\x1F', "▼"}, {'\x7F', "⌂"}, {'\x80', "Ç"}, {'\xFF', "\u00A0"}, {'\x00', " "}};
  for (const Other& other : others) {
    for (size_t length = 1; length <= 24; ++length)
      for (size_t place = 0; place < length; ++place) {
        std::string cells(length, ' ');
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = i % 2 == 0 ? ' ' : '~';
        std::string want = cells;
        cells[place] = other.byte;
        want.replace(place, 1, other.glyph);
        EXPECT_EQ(want, BytesOf(cells, true))
            << "byte " << int(static_cast<unsigned char>(other.byte)) << " at " << place << " of "
            << length;
        want = cells;
        want[place] = other.byte == '\0' ? ' ' : '?';
        EXPECT_EQ(want, BytesOf(cells, false))
            << "byte " << int(static_cast<unsigned char>(other.byte)) << " at " << place << " of "
            << length << " without UTF-8";
      }
  }
}

}  // namespace
