#include <windows.h>
// shellapi.h needs windows.h's types first.
#include <shellapi.h>

#include <mutex>

#include "cli/console.h"

namespace tovikdfu::cli {
namespace {

// A console that takes colour codes: a real console whose virtual terminal mode could be set.
bool IsColourConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return false;
  }
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console control handler runs on a thread the system starts; it reaches the watch through
// this, under the lock, so that a watch being destroyed is never asked to stop.
std::mutex watchedSourceLock;
std::stop_source* watchedSource = nullptr;

void SetWatchedSource(std::stop_source* source) {
  const std::lock_guard lock(watchedSourceLock);
  watchedSource = source;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const std::lock_guard lock(watchedSourceLock);
  if (watchedSource != nullptr) watchedSource->request_stop();
  return TRUE;
}

}  // namespace

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);  // the terminating zero
    arguments.push_back(std::move(utf8));
  }
  LocalFree(wide);
  return arguments;
}

bool StandardOutputIsTerminal() {
  return IsColourConsole(STD_OUTPUT_HANDLE);
}
bool StandardErrorIsTerminal() {
  return IsColourConsole(STD_ERROR_HANDLE);
}

std::optional<TerminalSize> StandardOutputSize() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) return std::nullopt;
  const SMALL_RECT& shown = screen.srWindow;
  return TerminalSize{static_cast<std::size_t>(shown.Right - shown.Left + 1),
                      static_cast<std::size_t>(shown.Bottom - shown.Top + 1)};
}

struct StopOnSignals::Watch {
  std::stop_source source;
};

StopOnSignals::StopOnSignals() : watch_(std::make_unique<Watch>()) {
  SetWatchedSource(&watch_->source);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopOnSignals::~StopOnSignals() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  SetWatchedSource(nullptr);
}

std::stop_token StopOnSignals::token() const {
  return watch_->source.get_token();
}

}  // namespace tovikdfu::cli
