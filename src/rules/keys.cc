#include "rules/keys.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEsc = 0x1B;

DecodedKey Complete(size_t length, std::string key) {
  return DecodedKey{KeyComplete, length, std::move(key)};
}

DecodedKey Extended(size_t length, int scan) {
  return Complete(length, std::string{'\0', static_cast<char>(scan)});
}

// The scan code of Alt with a character, as the PC keyboard gives it.
int AltScan(unsigned char c) {
  static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int kRowStart[] = {0x10, 0x1E, 0x2C};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (int r = 0; r < 3; ++r) {
    const char* at = c ? std::strchr(kRows[r], c) : nullptr;
    if (at) return kRowStart[r] + static_cast<int>(at - kRows[r]);
  }
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  if (c == '0') return 0x81;
  if (c == kEsc) return 0x01;
  return 0;
}

// Function and cursor keys by the final letter of CSI or SS3: A-D arrows,
// H home, F end, P-S F1-F4, Z shift-tab.
int LetterScan(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    case 'Z': return kScanShiftTab;
    default: return 0;
  }
}

// Keys of the form CSI number ~.
int TildeScan(int number) {
  switch (number) {
    case 1:
    case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4:
    case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kScanF1 + number - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kScanF1 + 5 + number - 17;
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

// Length of the UTF-8 character that begins with `lead`, or 1 for a byte that
// cannot begin one.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// A UTF-8 character at `at`: complete, partial, or a lone byte when the bytes
// after the lead are not continuation bytes.
DecodedKey Utf8Key(const std::string& input, size_t at, bool noMoreInput) {
  size_t need = Utf8Length(static_cast<unsigned char>(input[at]));
  size_t have = 1;
  while (have < need && at + have < input.size() &&
         (static_cast<unsigned char>(input[at + have]) & 0xC0) == 0x80)
    ++have;
  if (have == need) return Complete(at + need, input.substr(at, need));
  if (at + have == input.size() && !noMoreInput) return DecodedKey{KeyPartial, 0, {}};
  return Complete(at + 1, input.substr(at, 1));
}

// CSI: ESC [ parameters intermediates final. Also the Linux console's F1-F5
// as ESC [ [ A to E.
DecodedKey CsiKey(const std::string& input, bool noMoreInput) {
  size_t i = 2;
  if (i < input.size() && input[i] == 'M') {
    // A mouse report: ESC [ M and three bytes (button, column, row). It is
    // one key, and its bytes are never characters.
    if (input.size() >= 6) return Extended(6, 0);
    return noMoreInput ? Extended(input.size(), 0) : DecodedKey{KeyPartial, 0, {}};
  }
  if (i < input.size() && input[i] == '[') {
    if (i + 1 >= input.size()) return noMoreInput ? Extended(3, 0) : DecodedKey{KeyPartial, 0, {}};
    char f = input[i + 1];
    return Extended(4, f >= 'A' && f <= 'E' ? kScanF1 + (f - 'A') : 0);
  }
  int first = 0;
  bool inFirst = true;
  for (; i < input.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c >= 0x30 && c <= 0x3F) {
      if (c <= '9' && inFirst)
        first = first * 10 + (c - '0');
      else
        inFirst = false;
      if (first > 9999) first = 9999;
    } else if (c >= 0x20 && c <= 0x2F) {
      inFirst = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      return Extended(i + 1, c == '~' ? TildeScan(first) : LetterScan(static_cast<char>(c)));
    } else {
      // Not a byte of a CSI sequence: what came so far is one unknown key.
      return Extended(i, 0);
    }
  }
  return noMoreInput ? Extended(input.size(), 0) : DecodedKey{KeyPartial, 0, {}};
}

// A terminal's string: DCS (ESC P), OSC (ESC ]), SOS (ESC X), PM (ESC ^) or
// APC (ESC _), up to the string terminator ESC \ (or BEL, which also ends
// an OSC). A terminal answers a board's questions in these, and an answer
// the board did not read stays in the input: the whole string is one key
// that is no character. A string longer than kLongestString, or one still
// open when the wait for the rest is over, is taken as far as it came; a new
// ESC that does not terminate it ends it before that ESC.
constexpr size_t kLongestString = 4096;

DecodedKey StringKey(const std::string& input, bool noMoreInput) {
  bool osc = input[1] == ']';
  size_t end = std::min(input.size(), kLongestString);
  for (size_t i = 2; i < end; ++i) {
    if (input[i] == '\a' && osc) return Extended(i + 1, 0);
    if (input[i] != kEsc || i + 1 >= input.size()) continue;
    return Extended(input[i + 1] == '\\' ? i + 2 : i, 0);
  }
  if (input.size() >= kLongestString) return Extended(kLongestString, 0);
  return noMoreInput ? Extended(input.size(), 0) : DecodedKey{KeyPartial, 0, {}};
}

}  // namespace

DecodedKey DecodeKey(const std::string& input, bool noMoreInput) {
  if (input.empty()) return DecodedKey{};
  unsigned char first = static_cast<unsigned char>(input[0]);
  if (IsOneByteKey(input[0])) return Complete(1, input.substr(0, 1));
  if (first >= 0x80) return Utf8Key(input, 0, noMoreInput);
  if (input.size() == 1) return noMoreInput ? Complete(1, "\x1B") : DecodedKey{KeyPartial, 0, {}};
  char second = input[1];
  if (second == '[') return CsiKey(input, noMoreInput);
  if (std::strchr("P]X^_", second) != nullptr && second != '\0')
    return StringKey(input, noMoreInput);
  if (second == 'O') {
    if (input.size() == 2)
      return noMoreInput ? Extended(2, AltScan('O')) : DecodedKey{KeyPartial, 0, {}};
    return Extended(3, LetterScan(input[2]));
  }
  if (static_cast<unsigned char>(second) >= 0x80) {
    // Alt with a UTF-8 character: one key, taking the whole character.
    DecodedKey c = Utf8Key(input, 1, noMoreInput);
    if (c.status != KeyComplete) return c;
    return Extended(c.length, 0);
  }
  return Extended(2, AltScan(static_cast<unsigned char>(second)));
}

bool TakeCursorReport(std::string& bytes, int* row, int* column) {
  for (size_t at = bytes.find("\x1B["); at != std::string::npos; at = bytes.find("\x1B[", at + 1)) {
    size_t i = at + 2;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c >= '0' && c <= '9' && numbers[which] < 100000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
      *row = numbers[0];
      *column = numbers[1];
      bytes.erase(at, i + 1 - at);
      return true;
    }
  }
  return false;
}

bool TakeSecondaryAttributes(std::string& bytes, int* kind, int* version) {
  for (size_t at = bytes.find("\x1B[>"); at != std::string::npos;
       at = bytes.find("\x1B[>", at + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;", at + 3);
    if (end == std::string::npos || bytes[end] != 'c' || end == at + 3) continue;
    int numbers[2] = {0, 0};
    size_t which = 0;
    for (size_t i = at + 3; i < end && which < 2; ++i) {
      if (bytes[i] == ';')
        ++which;
      else if (numbers[which] < 100000)
        numbers[which] = numbers[which] * 10 + (bytes[i] - '0');
    }
    *kind = numbers[0];
    *version = numbers[1];
    bytes.erase(at, end + 1 - at);
    return true;
  }
  return false;
}

KeyStatus TakeKey(KeyBytes& k, int64_t nowMs, std::string* key) {
  if (k.bytes.empty()) {
    k.partialSince = -1;
    return KeyNone;
  }
  if (IsOneByteKey(k.bytes[0])) {
    key->assign(1, k.bytes[0]);
    k.bytes.erase(0, 1);
    k.partialSince = -1;
    return KeyComplete;
  }
  DecodedKey decoded = DecodeKey(k.bytes, false);
  if (decoded.status == KeyPartial) {
    if (k.partialSince < 0) k.partialSince = nowMs;
    if (nowMs - k.partialSince < kSequenceWaitMs) return KeyPartial;
    decoded = DecodeKey(k.bytes, true);
  }
  k.partialSince = -1;
  if (decoded.status != KeyComplete) return KeyNone;
  *key = decoded.key;
  k.bytes.erase(0, decoded.length);
  return KeyComplete;
}

int64_t KeyWaitMs(const KeyBytes& k, int64_t nowMs) {
  if (k.bytes.empty()) return -1;
  if (DecodeKey(k.bytes, false).status != KeyPartial) return 0;
  int64_t since = k.partialSince < 0 ? nowMs : k.partialSince;
  return std::max<int64_t>(since + kSequenceWaitMs - nowMs, 0);
}
