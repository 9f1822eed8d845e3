// The Windows host's rules for keys and characters: a console key event is
// the key a PC gives; characters go to and from code page 437.
#include "host/win32/keys.h"

#include <gtest/gtest.h>

namespace {

KEY_EVENT_RECORD Key(WORD virtualKey, WORD scan, wchar_t character, DWORD state = 0) {
  KEY_EVENT_RECORD k = {};
  k.bKeyDown = TRUE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = virtualKey;
  k.wVirtualScanCode = scan;
  k.uChar.UnicodeChar = character;
  k.dwControlKeyState = state;
  return k;
}

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

TEST(Win32Keys, KeyEventsGiveThePcsKeys) {
  struct Case {
    KEY_EVENT_RECORD event;
    std::string key;
  } cases[] = {
      {Key('Q', 0x10, L'q'), "q"},
      {Key(VK_SPACE, 0x39, L' '), " "},
      {Key('C', 0x2E, 0x03, LEFT_CTRL_PRESSED), "\x03"},  // Ctrl-C is a character
      {Key(VK_F2, 0x3C, 0), Ext(0x3C)},                   // F2: not the key Q
      {Key(VK_UP, 0x48, 0, ENHANCED_KEY), Ext(0x48)},
      {Key(VK_HOME, 0x47, 0, ENHANCED_KEY), Ext(0x47)},
      {Key('Q', 0x10, L'q', LEFT_ALT_PRESSED), Ext(0x10)},  // Alt+Q arrives with its letter
      {Key(VK_ESCAPE, 0x01, 0), "\x1B"},                    // a lone ESC without a character
      {Key('E', 0x12, L'\u00e9'), "\x82"},                  // é in code page 437
      {Key('2', 0x03, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), "@"},  // AltGr
      {Key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), ""},  // modifiers alone are no key
      {Key(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), ""},
      {Key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, KeyOfEvent(c.event)) << c.event.wVirtualKeyCode;
}

TEST(Win32Keys, CodePage437GoesBothWays) {
  EXPECT_EQ(L'A', WideGlyphOf('A'));
  EXPECT_EQ(L'\u263A', WideGlyphOf(0x01));  // ☺
  EXPECT_EQ(L'\u2592', WideGlyphOf(0xB1));  // ▒
  EXPECT_EQ(L'\u25A0', WideGlyphOf(0xFE));  // ■
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (byte == 0xFF) continue;  // shown as a blank, like 20h
    EXPECT_EQ(static_cast<char>(byte), Cp437Of(WideGlyphOf(static_cast<unsigned char>(byte))))
        << byte;
  }
  EXPECT_EQ('?', Cp437Of(L'\u4E2D'));
}
