#include "restart/parser.h"

#include "console/console.h"
#include "restart/colour.h"

namespace {

constexpr char kTimeWarning[] = "Invalid time (range: 1-1000), time set to 10 seconds.";

bool AllDigits(const Text& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The value of a digit string of any length; anything above 1000 is simply
// above 1000, so a long string of nines can neither overflow nor pass.
float ValueOfDigits(const Text& digits) {
  float value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<float>(c - '0');
    if (value > 1000) return 1001;
  }
  return value;
}

}  // namespace

bool FindText(const Text& lookFor, const Text& lookIn) {
  int last = static_cast<int>(lookIn.size()) - static_cast<int>(lookFor.size()) + 1;
  for (int start = 1; start <= last; ++start)
    if (PieceOf(lookIn, start, static_cast<int>(lookFor.size())) == lookFor) return true;
  return false;
}

void ParseCommandTail(const Text& tail, Settings& settings) {
  int length = static_cast<int>(tail.size());
  settings.delaySeconds = 10;

  // The name ends at the first "-" or "/"; a "/" there introduces the time.
  int nameLength = length;
  int slashPosition = 0;
  for (int p = 1; p <= length; ++p) {
    Text c = PieceOf(tail, p, 1);
    if (c == "-" || c == "/") {
      nameLength = p - 1;
      if (c == "/") slashPosition = p;
      break;
    }
  }

  if (FindText("-M", UpperCase(tail))) {
    settings.colourOn = false;
    // A "/" right after a switch that directly follows the name.
    if (PieceOf(tail, nameLength + 3, 1) == "/") slashPosition = nameLength + 3;
  }

  settings.boardName = LeftOf(tail, nameLength);
  SetColour(12, settings.colourOn);
  if (settings.boardName.size() > 8) {
    Beep();
    WriteLine("Invalid file name, name set to 'BBS'.");
    settings.boardName = "BBS";
  }
  if (settings.boardName.empty()) settings.boardName = "BBS";

  if (slashPosition == 0) return;
  Text timeText = RightOf(tail, length - slashPosition);
  if (timeText.empty() || !AllDigits(timeText)) {
    Beep();
    WriteLine(kTimeWarning);
    return;
  }
  float value = ValueOfDigits(timeText);
  if (value < 1 || value > 1000) {
    Beep();
    WriteLine(kTimeWarning);  // the delay stays 10
  } else {
    settings.delaySeconds = value;
  }
}
