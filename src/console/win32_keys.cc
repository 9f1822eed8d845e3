/*
 * Turns a console key event into key bytes: one code page 437 byte for a character, NUL and the
 * scan code for other keys, nothing for a modifier alone. Cp437Of inverts WideGlyphOf by searching
 * the upper 128 bytes.
 */
#include "console/win32_keys.h"

#include "console/screen.h"

wchar_t WideGlyphOf(unsigned char byte) {
  std::string_view glyph = GlyphOf(byte, true);
  unsigned char lead = static_cast<unsigned char>(glyph[0]);
  if (lead < 0x80) return lead;
  // Two UTF-8 bytes: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  if (lead < 0xE0)
    return static_cast<wchar_t>(((lead & 0x1F) << 6) |
                                (static_cast<unsigned char>(glyph[1]) & 0x3F));
  return static_cast<wchar_t>(((lead & 0x0F) << 12) |
                              ((static_cast<unsigned char>(glyph[1]) & 0x3F) << 6) |
                              (static_cast<unsigned char>(glyph[2]) & 0x3F));
}

char Cp437Of(wchar_t character) {
  if (character < 0x80) return static_cast<char>(character);
  for (int byte = 0x80; byte < 0x100; ++byte)
    if (WideGlyphOf(static_cast<unsigned char>(byte)) == character) return static_cast<char>(byte);
  return '?';
}

std::string KeyOfEvent(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return "";
    default: break;
  }
  DWORD state = key.dwControlKeyState;
  // AltGr arrives as right Alt with left Ctrl and gives a character.
  bool altGr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED);
  // Without the AltGr exception its characters would come out as scan codes.
  bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) && !altGr;
  wchar_t c = key.uChar.UnicodeChar;
  if (key.wVirtualKeyCode == VK_ESCAPE && !alt) return "\x1B";
  // The braces keep the NUL as a first byte; a literal "\0" would give an empty string.
  if (alt || c == 0) return std::string{'\0', static_cast<char>(key.wVirtualScanCode)};
  return std::string(1, Cp437Of(c));
}
