// Appending to the record on POSIX systems.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "station/station_record.h"

namespace tovikdfu {

int OpenForAppend(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool WriteAndSync(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return ::fsync(descriptor) == 0;
}

void CloseAppended(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace tovikdfu
