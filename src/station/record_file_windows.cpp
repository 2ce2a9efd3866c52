// Appending to the record on Windows.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "station/station_record.h"

namespace tovikdfu {

int OpenForAppend(const std::filesystem::path& file) {
  return ::_wopen(file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool WriteAndSync(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int written = ::_write(descriptor, bytes.data() + done,
                                 static_cast<unsigned>(bytes.size() - done));
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return ::_commit(descriptor) == 0;
}

void CloseAppended(int descriptor) {
  if (descriptor >= 0) ::_close(descriptor);
}

}  // namespace tovikdfu
