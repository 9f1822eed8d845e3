// Turning the bytes a terminal sends into the keys a PC keyboard gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum KeyStatus {
  KeyNone,      // nothing in the buffer
  KeyComplete,  // `key` is one key made of the first `length` bytes
  KeyPartial,   // the buffer begins a sequence that is not complete yet
};

struct DecodedKey {
  KeyStatus status = KeyNone;
  size_t length = 0;
  std::string key;  // one character, two bytes 00h and a scan code, or one UTF-8 character
};

// Decodes the first key of `input`. An escape sequence (cursor keys, function
// keys in their CSI and SS3 forms, Alt+key) is one extended key: 00h and the
// PC scan code, 00h 00h when the PC has none for it. A mouse report is one key
// 00h 00h, and so is a terminal string (DCS, OSC, APC, PM, SOS: how a terminal
// answers a board's questions); a terminal's CSI answer is one extended key.
// A lone ESC is the character 1Bh; a multi-byte UTF-8 character is one key.
// With `noMoreInput` (the wait for the rest of a sequence is over) a partial
// sequence is taken as it stands: ESC alone as 1Bh, anything longer as one
// extended key.
DecodedKey DecodeKey(const std::string& input, bool noMoreInput);

// A byte that is a whole key by itself, as nearly every typed key is: any
// but ESC and the bytes of a multi-byte UTF-8 character.
inline bool IsOneByteKey(char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1B'; }
// Whether the first key of `input` has come whole.
inline bool BeginsWithWholeKey(const std::string& input) {
  return !input.empty() &&
         (IsOneByteKey(input[0]) || DecodeKey(input, false).status == KeyComplete);
}

// How long the rest of an escape sequence may take to come before its start
// is taken as it stands (a lone ESC).
constexpr int kSequenceWaitMs = 30;

// A terminal's bytes as they come, made into whole keys: the bytes not yet
// taken, and since when (in milliseconds) a sequence's start has waited for
// its rest; -1: none waits.
struct KeyBytes {
  std::string bytes;
  int64_t partialSince = -1;
};

// Takes the first whole key of `k` at `nowMs` into `key`: KeyComplete; a
// sequence whose rest has not come within kSequenceWaitMs is taken as it
// stands. KeyPartial while its rest may still come; KeyNone when no byte
// waits. A key of one byte (IsOneByteKey) is taken whatever `nowMs`.
KeyStatus TakeKey(KeyBytes& k, int64_t nowMs, std::string* key);
// How long from `nowMs` until a key can be taken from `k`: 0 at once, -1
// when no byte waits (until input comes).
int64_t KeyWaitMs(const KeyBytes& k, int64_t nowMs);

// Finds the terminal's answer to a cursor report request, ESC [ row ; column
// R, among the bytes that came with it (keys typed meanwhile), cuts it out
// and gives its numbers; false when it is not there (yet).
bool TakeCursorReport(std::string& bytes, int* row, int* column);
// Finds the terminal's answer to the secondary device attributes request,
// ESC [ > kind ; version ; ... c, among `bytes`, cuts it out and gives its
// first number, the kind of terminal (GNU screen answers 83, tmux 84), and
// its second (kitty answers 1 ; 4000); false when it is not there.
bool TakeSecondaryAttributes(std::string& bytes, int* kind, int* version);

// The PC scan codes used for extended keys.
constexpr int kScanF1 = 0x3B;
constexpr int kScanUp = 0x48;
constexpr int kScanDown = 0x50;
constexpr int kScanLeft = 0x4B;
constexpr int kScanRight = 0x4D;
constexpr int kScanHome = 0x47;
constexpr int kScanEnd = 0x4F;
constexpr int kScanPageUp = 0x49;
constexpr int kScanPageDown = 0x51;
constexpr int kScanInsert = 0x52;
constexpr int kScanDelete = 0x53;
constexpr int kScanShiftTab = 0x0F;
constexpr int kScanF11 = 0x85;
constexpr int kScanF12 = 0x86;
