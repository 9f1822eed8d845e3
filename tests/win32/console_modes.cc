// A board's helper for the tests under wine: "show" prints the console's
// input mode, output mode and title on one line; "change" changes all three,
// as a careless board program does.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc > 1 && std::strcmp(argv[1], "change") == 0) {
    SetConsoleMode(input, ENABLE_PROCESSED_INPUT);
    SetConsoleMode(output, 0);
    SetConsoleTitleW(L"the board's own title");
    return 0;
  }
  DWORD in = 0, out = 0;
  GetConsoleMode(input, &in);
  GetConsoleMode(output, &out);
  wchar_t title[256] = L"";
  GetConsoleTitleW(title, 256);
  char narrow[512] = "";
  WideCharToMultiByte(CP_UTF8, 0, title, -1, narrow, sizeof narrow, nullptr, nullptr);
  std::printf("modes: input %lx output %lx title [%s]\n", in, out, narrow);
  return 0;
}
