// Turning the bytes a terminal sends into the keys a PC keyboard gives.
#pragma once

#include <cstddef>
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
