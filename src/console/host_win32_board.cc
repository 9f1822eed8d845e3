// The Windows host's board job: the interpreter named by COMSPEC, started as
// "interpreter" /C NAME in the job of the board programs, and waited for.
#include <errno.h>

#include <string>

#include "console/host.h"
#include "console/win32_console_state.h"

using namespace win32;  // NOLINT(google-build-using-namespace): the host's own ground

namespace {

std::wstring Wide(const std::string& text) {
  std::wstring out(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

std::vector<std::string> HostInterpreterCommand(const std::string& commandLine) {
  // COMSPEC as Windows looks it up, without regard to case; without it the
  // system's own cmd.exe.
  char value[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableA("COMSPEC", value, sizeof value);
  std::string interpreter;
  if (n > 0 && n < sizeof value) {
    interpreter = value;
  } else {
    char system[MAX_PATH];
    UINT m = GetSystemDirectoryA(system, MAX_PATH);
    interpreter = std::string(system, m > 0 && m < MAX_PATH ? m : 0) + "\\cmd.exe";
  }
  return {interpreter, "/C", commandLine};
}

int HostRunChild(const std::vector<std::string>& arguments) {
  // "interpreter" /C NAME, the name unchanged.
  std::wstring application = Wide(arguments[0]);
  std::wstring line = L"\"" + application + L"\" " + Wide(arguments[1]) + L" " + Wide(arguments[2]);
  OperatorInputMode();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  int failure = 0;
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    DWORD error = GetLastError();
    failure = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? ENOMEM : ENOENT;
  } else {
    if (BoardJob()) AssignProcessToJobObject(BoardJob(), process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (inputConsole) SetConsoleMode(input, ProgramInputMode());
  RestoreOutputModeAndTitle();
  inputMayBeWaiting = true;
  cursorMoved = true;
  return failure;
}
