// Appending to the record on Windows.

#include <windows.h>

#include "station/station_record.h"

namespace tovikdfu {
namespace {

std::error_code LastError() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

// The record opened by its path for appending, created when missing, closed when this ends.
// Windows has no call that forces a folder to the disk for an ordinary user; NTFS keeps a new
// name in its metadata journal, which flushing the new file forces out with it.
class OpenedRecord {
 public:
  explicit OpenedRecord(const std::filesystem::path& file) {
    // No FILE_SHARE_DELETE: the record cannot be deleted in the middle of an append, as its
    // line would go with it.
    handle_ = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      error_ = LastError();
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS && !::FlushFileBuffers(handle_)) {
      error_ = LastError();
    }
  }
  ~OpenedRecord() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  OpenedRecord(const OpenedRecord&) = delete;
  OpenedRecord& operator=(const OpenedRecord&) = delete;

  std::error_code error() const { return error_; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::error_code error_;
};

// The lock is on one byte far past the end of any record, so that it keeps other appends out
// without keeping readers from the lines; still below 2^63, as offsets are signed.
OVERLAPPED LockByte() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

bool WriteAll(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Both offsets all ones: at the end of the file, as O_APPEND does on POSIX.
    OVERLAPPED atEnd{};
    atEnd.Offset = MAXDWORD;
    atEnd.OffsetHigh = MAXDWORD;
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                     &atEnd) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool AppendLocked(HANDLE handle, const std::string& line) {
  LARGE_INTEGER before{};
  if (!::GetFileSizeEx(handle, &before)) return false;
  if (WriteAll(handle, line) && ::FlushFileBuffers(handle)) return true;
  // Still under the lock, so that the cut takes nothing but this line's own bytes; forced out
  // so that the torn part does not come back after a crash.
  if (::SetFilePointerEx(handle, before, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle)) {
    ::FlushFileBuffers(handle);
  }
  return false;
}

}  // namespace

std::error_code CreateRecordFile(const std::filesystem::path& file) {
  return OpenedRecord(file).error();
}

bool AppendWhole(const std::filesystem::path& file, const std::string& line) {
  const OpenedRecord record(file);
  if (record.error()) return false;
  OVERLAPPED lock = LockByte();
  if (!::LockFileEx(record.handle(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock)) return false;
  const bool written = AppendLocked(record.handle(), line);
  // Unlocked here rather than left to the close, which may let go of it only some time later.
  lock = LockByte();
  ::UnlockFileEx(record.handle(), 0, 1, 0, &lock);
  return written;
}

}  // namespace tovikdfu
