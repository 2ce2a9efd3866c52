// Appending to the record on POSIX systems.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "station/station_record.h"

namespace tovikdfu {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

std::error_code SyncFolderOf(const std::filesystem::path& file) {
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return LastError();
  const std::error_code error = ::fsync(folder) == 0 ? std::error_code() : LastError();
  ::close(folder);
  return error;
}

// The record opened by its path for appending, created when missing, closed when this ends.
class OpenedRecord {
 public:
  explicit OpenedRecord(const std::filesystem::path& file) {
    descriptor_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool created = false;
    // Made with O_EXCL, so that only the open that really made the file syncs its folder.
    if (descriptor_ < 0 && errno == ENOENT) {
      descriptor_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      created = descriptor_ >= 0;
      // Another process appending to the same record made it in between; it syncs the folder.
      if (descriptor_ < 0 && errno == EEXIST) {
        descriptor_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      }
    }
    if (descriptor_ < 0) {
      error_ = LastError();
    } else if (created) {
      error_ = SyncFolderOf(file);
    }
  }
  ~OpenedRecord() {
    if (descriptor_ >= 0) ::close(descriptor_);  // also lets go of the lock
  }
  OpenedRecord(const OpenedRecord&) = delete;
  OpenedRecord& operator=(const OpenedRecord&) = delete;

  std::error_code error() const { return error_; }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  std::error_code error_;
};

// flock rather than fcntl's record locks: those belong to the whole process, so they would not
// keep its own threads apart, and closing any descriptor of the file would drop them.
bool LockExclusive(int descriptor) {
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::error_code CreateRecordFile(const std::filesystem::path& file) {
  return OpenedRecord(file).error();
}

bool AppendWhole(const std::filesystem::path& file, const std::string& line) {
  const OpenedRecord record(file);
  if (record.error() || !LockExclusive(record.descriptor())) return false;
  struct stat before {};
  if (::fstat(record.descriptor(), &before) != 0) return false;
  if (WriteAll(record.descriptor(), line) && ::fsync(record.descriptor()) == 0) return true;
  // Still under the lock, so that the cut takes nothing but this line's own bytes; forced out
  // so that the torn part does not come back after a crash.
  if (::ftruncate(record.descriptor(), before.st_size) == 0) ::fsync(record.descriptor());
  return false;
}

}  // namespace tovikdfu
