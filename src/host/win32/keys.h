// The Windows console's input and text in the PC's own terms: a key event
// as the key PollKey gives, and characters in code page 437.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/win32/state.h"

// The key a key-down event stands for: a character in code page 437, or 00h
// and the key's scan code for a key without one (and for Alt with a key, as
// the PC gives it). Shift, Ctrl, Alt and the lock keys alone are no key: the
// empty text. ESC is the character 1Bh.
std::string KeyOfEvent(const KEY_EVENT_RECORD& key);

// The code page 437 byte that shows a character; "?" for one it lacks.
char Cp437Of(wchar_t character);

// The UTF-16 character that shows a code page 437 byte on the console.
wchar_t WideGlyphOf(unsigned char byte);

namespace win32 {

// The keys and waits of the host contract (HostTakeChanges, HostReadKey,
// HostWaitKeyOrNextSecond, HostWaitKey, HostPauseAndDiscardInput) on the
// host's state: WaitInput waits until a key can be read or `nanoseconds`
// have passed (-1: no limit).
int TakeChanges(Host& host);
HostKey ReadKey(Host& host, std::string* key);
void WaitInput(Host& host, int64_t nanoseconds);
void WaitInputToNextSecond(Host& host);
void PauseAndDiscardInput(Host& host, int milliseconds);

}  // namespace win32
