#include "host/win32/keys.h"

#include <algorithm>

#include "host/host.h"
#include "host/win32/console.h"
#include "host/win32/state.h"
#include "rules/screen.h"

wchar_t WideGlyphOf(unsigned char byte) {
  std::string_view glyph = GlyphOf(byte, true);
  unsigned char lead = static_cast<unsigned char>(glyph[0]);
  if (lead < 0x80) return lead;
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
  bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) && !altGr;
  wchar_t c = key.uChar.UnicodeChar;
  if (key.wVirtualKeyCode == VK_ESCAPE && !alt) return "\x1B";
  if (alt || c == 0) return std::string{'\0', static_cast<char>(key.wVirtualScanCode)};
  return std::string(1, Cp437Of(c));
}

namespace win32 {

namespace {

// A record that HostReadInput makes a key of.
bool IsKeyDown(const INPUT_RECORD& r) {
  return r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown;
}

// The events at the head of the console input that are no keys are taken
// now: a change of the window's size that ended a wait is then drawn in the
// pass that follows, not at the next tick. Keys stay for HostReadInput.
void TakeLeadingEvents(Host& host) {
  if (!host.inputConsole || !host.inputMayBeWaiting) return;
  INPUT_RECORD records[16];
  DWORD got = 0;
  if (!PeekConsoleInputW(host.input, records, 16, &got) || got == 0) return;
  DWORD leading = 0;
  for (; leading < got && !IsKeyDown(records[leading]); ++leading)
    if (records[leading].EventType == WINDOW_BUFFER_SIZE_EVENT) host.changes |= HostChangeSize;
  if (leading > 0) ReadConsoleInputW(host.input, records, leading, &got);
}

}  // namespace

int TakeChanges(Host& host) {
  TakeLeadingEvents(host);
  int taken = host.changes;
  host.changes = 0;
  return taken;
}

HostKey ReadKey(Host& host, std::string* key) {
  if (!host.inputConsole) {
    unsigned char one = 0;
    DWORD got = 0;
    if (!ReadFile(host.input, &one, 1, &got, nullptr) || got == 0) return HostKeysEnded;
    key->assign(1, static_cast<char>(one));
    return HostKeyTyped;
  }
  if (host.repeats > 0) {
    --host.repeats;
    *key = host.repeatedKey;
    return HostKeyTyped;
  }
  if (!host.inputMayBeWaiting) return HostNoKey;
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(host.input, &waiting)) return HostKeysEnded;
  if (waiting == 0) {
    host.inputMayBeWaiting = false;
    return HostNoKey;
  }
  // Records are taken one at a time up to the first key, no further: what
  // is typed after the key that ends the program stays for the shell.
  for (; waiting > 0; --waiting) {
    INPUT_RECORD r;
    DWORD got = 0;
    if (!ReadConsoleInputW(host.input, &r, 1, &got)) return HostKeysEnded;
    if (got == 0) break;
    if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) host.changes |= HostChangeSize;
    if (!IsKeyDown(r)) continue;
    *key = KeyOfEvent(r.Event.KeyEvent);
    if (key->empty()) continue;
    // A key held down comes once with the count of its repeats.
    host.repeatedKey = *key;
    host.repeats = std::max<WORD>(r.Event.KeyEvent.wRepeatCount, 1) - 1;
    return HostKeyTyped;
  }
  return HostNoKey;
}

void WaitInput(Host& host, int64_t nanoseconds) {
  DWORD ms = nanoseconds < 0 ? INFINITE : static_cast<DWORD>((nanoseconds + 999999) / 1000000);
  if (host.repeats > 0) return;
  if (host.inputConsole)
    host.inputMayBeWaiting = WaitForSingleObject(host.input, ms) != WAIT_TIMEOUT;
  else if (ms != INFINITE)
    Sleep(ms);
}

void WaitInputToNextSecond(Host& host) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  WaitInput(host, (1000 - now.wMilliseconds) * 1000000LL);
}

void PauseAndDiscardInput(Host& host, int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
  if (host.inputConsole) FlushConsoleInputBuffer(host.input);
  host.inputMayBeWaiting = true;
  host.repeats = 0;
}

}  // namespace win32
