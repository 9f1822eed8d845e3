// The least a countdown on the Windows console can do, for the bench to
// measure taviko.exe against under wine: wait on the console input up to the
// next second of the clock, then write the count in one call. Any key ends it.
#include <windows.h>

int main() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  wchar_t count[] = L" 0 ";
  for (int n = 0;; ++n) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (WaitForSingleObject(input, 1000 - now.wMilliseconds) == WAIT_OBJECT_0) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (ReadConsoleInputW(input, &record, 1, &got) && got == 1 && record.EventType == KEY_EVENT &&
          record.Event.KeyEvent.bKeyDown)
        return 0;
      continue;
    }
    count[1] = static_cast<wchar_t>(L'0' + n % 10);
    DWORD done = 0;
    WriteConsoleOutputCharacterW(output, count, 3, COORD{48, 5}, &done);
  }
}
