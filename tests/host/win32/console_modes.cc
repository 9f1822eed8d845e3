// A board's helper for the tests under wine: "show" prints the console's
// input mode, output mode and title on one line; "change" changes all three,
// as a careless board program does; "dump FILE" writes the screen buffer to
// FILE: a first line with the buffer's size, the window and the cursor, then
// every row of the buffer down to the window's bottom, blanks at its end cut;
// "watch NAME FILE", started from outside any console, dumps the console of
// the running program NAME (an .exe's file name) the same way. The first line
// ends with the console's input and output code pages; FILE.attr gets every
// row's attributes, two hexadecimal digits a cell across the buffer's width.
// "chcp" sets both code pages to 65001, as `chcp 65001` in a board does.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Dump(const char* path) {
  // The console's own buffer, whatever the board's output was redirected to.
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return 1;
  std::FILE* out = std::fopen(path, "w");
  if (!out) return 1;
  std::FILE* attributes = std::fopen((std::string(path) + ".attr").c_str(), "w");
  if (!attributes) return 1;
  std::fprintf(out, "buffer %d %d window %d %d %d %d cursor %d %d cp %u %u\n", info.dwSize.X,
               info.dwSize.Y, info.srWindow.Left, info.srWindow.Top, info.srWindow.Right,
               info.srWindow.Bottom, info.dwCursorPosition.X, info.dwCursorPosition.Y,
               GetConsoleCP(), GetConsoleOutputCP());
  for (SHORT row = 0; row <= info.srWindow.Bottom; ++row) {
    wchar_t cells[1024];
    DWORD got = 0;
    DWORD width = info.dwSize.X < 1024 ? info.dwSize.X : 1024;
    ReadConsoleOutputCharacterW(screen, cells, width, COORD{0, row}, &got);
    while (got > 0 && cells[got - 1] == L' ') --got;
    char narrow[4096] = "";
    int n = WideCharToMultiByte(CP_UTF8, 0, cells, static_cast<int>(got), narrow, sizeof narrow - 1,
                                nullptr, nullptr);
    narrow[n > 0 ? n : 0] = '\0';
    std::fprintf(out, "%s\n", narrow);
    WORD colours[1024];
    ReadConsoleOutputAttribute(screen, colours, width, COORD{0, row}, &got);
    for (DWORD i = 0; i < got; ++i) std::fprintf(attributes, "%02x", colours[i] & 0xFF);
    std::fprintf(attributes, "\n");
  }
  std::fclose(out);
  std::fclose(attributes);
  return 0;
}

// Attaches to the console of the running program `name`.
bool AttachTo(const char* name) {
  wchar_t wide[MAX_PATH] = L"";
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH);
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  bool attached = false;
  for (BOOL more = Process32FirstW(all, &entry); more && !attached;
       more = Process32NextW(all, &entry))
    if (_wcsicmp(entry.szExeFile, wide) == 0) {
      FreeConsole();
      attached = AttachConsole(entry.th32ProcessID);
    }
  CloseHandle(all);
  return attached;
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc > 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc > 3 && std::strcmp(argv[1], "watch") == 0) return AttachTo(argv[2]) ? Dump(argv[3]) : 2;
  if (argc > 1 && std::strcmp(argv[1], "chcp") == 0) {
    SetConsoleCP(65001);
    SetConsoleOutputCP(65001);
    return 0;
  }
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
