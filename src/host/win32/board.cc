// The Windows host's board job: the command line read as UTF-16, the
// interpreter named by COMSPEC, started as "interpreter" /C NAME in the job of
// the board programs with the name's own characters, and waited for.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "host/host.h"
#include "host/win32/board.h"
#include "host/win32/console.h"
#include "host/win32/keys.h"
#include "rules/text.h"

namespace win32 {

namespace {

std::wstring WideOfUtf8(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Utf8OfWide(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Notes one argument's characters, a surrogate pair as one.
void NoteArgument(Host& host, const wchar_t* argument) {
  for (const wchar_t* c = argument; *c; ++c) {
    bool pair = c[0] >= 0xD800 && c[0] < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000;
    host.joinedCharacters.emplace_back(c, pair ? 2 : 1);
    host.joinedBytes.push_back(pair ? '?' : Cp437Of(c[0]));
    if (pair) ++c;
  }
}

// The characters that `text` stands for. A text that is the board name as
// the command tail has it (a leading piece of the arguments after their
// leading blanks, upper-cased) gets the command line's own characters, so a
// name with a letter that code page 437 lacks runs as it was typed. Any other
// text is read as code page 437.
std::wstring WideOfText(const Host& host, const std::string& text) {
  size_t start = host.joinedBytes.find_first_not_of(' ');
  if (start != std::string::npos && text.size() <= host.joinedBytes.size() - start &&
      UpperCase(host.joinedBytes.substr(start, text.size())) == text) {
    std::wstring out;
    for (size_t i = start; i < start + text.size(); ++i) {
      const std::wstring& c = host.joinedCharacters[i];
      out +=
          c.size() == 1 && c[0] >= L'a' && c[0] <= L'z' ? std::wstring(1, c[0] - L'a' + L'A') : c;
    }
    return out;
  }
  std::wstring out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : WideGlyphOf(byte));
  }
  return out;
}

}  // namespace

std::vector<std::string> Arguments(Host& host) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) {
    if (i > 1) {
      host.joinedBytes.push_back(' ');
      host.joinedCharacters.emplace_back(1, L' ');
    }
    size_t from = host.joinedBytes.size();
    NoteArgument(host, wide[i]);
    arguments.push_back(host.joinedBytes.substr(from));
  }
  LocalFree(wide);
  return arguments;
}

HostRun RunChild(Host& host, const std::vector<std::string>& arguments) {
  // "interpreter" /C NAME, the name unchanged.
  std::wstring application = WideOfUtf8(arguments[0]);
  std::wstring line = L"\"" + application + L"\" " + WideOfUtf8(arguments[1]) + L" " +
                      WideOfText(host, arguments[2]);
  OperatorInputMode(host);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  HostRun run = HostRunDone;
  // A board that crashes ends its run: no error report dialog waits for
  // someone to answer it. The child inherits the error mode.
  UINT errorMode = SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetErrorMode(errorMode | SEM_NOGPFAULTERRORBOX);
  BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  SetErrorMode(errorMode);
  if (!started) {
    DWORD error = GetLastError();
    run = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? HostRunOutOfMemory
                                                                         : HostRunNotStarted;
  } else {
    if (host.job) AssignProcessToJobObject(host.job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (host.inputConsole) SetConsoleMode(host.input, ProgramInputMode(host));
  RestoreWhatABoardChanges(host);
  host.inputMayBeWaiting = true;
  host.cursorMoved = true;
  return run;
}

}  // namespace win32

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  // COMSPEC as Windows looks it up, without regard to case; without it the
  // system's own cmd.exe. Held in UTF-8 until it is started.
  wchar_t value[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"COMSPEC", value, MAX_PATH * 2);
  std::string interpreter;
  if (n > 0 && n < MAX_PATH * 2) {
    interpreter = win32::Utf8OfWide(value);
  } else {
    wchar_t system[MAX_PATH];
    UINT m = GetSystemDirectoryW(system, MAX_PATH);
    if (m == 0 || m >= MAX_PATH) system[0] = L'\0';
    interpreter = win32::Utf8OfWide(system) + "\\cmd.exe";
  }
  return {interpreter, "/C", commandLine};
}
