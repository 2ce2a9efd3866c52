/*
 * Brings a whole file into memory, either copied by ReadWholeFile or mapped by MappedFile, with
 * one implementation for Windows and one for POSIX systems. Both ways open the file, ask for its
 * size, then read or map that many bytes and close the file again before returning. A MappedFile
 * owns its view: data_ and size_ are set together, and Close unmaps the view and resets both.
 * Success clears `error`, and a failed read leaves the vector empty.
 */
#include "package/mapped_file.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tovikdfu {

// The source is left with null and 0, so its destructor does not unmap the view that now belongs
// here.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test, moving an object onto itself would unmap its own view in Close.
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { Close(); }

#ifdef _WIN32

namespace {
// Has to be called right after the failing call, since a later system call such as CloseHandle may
// replace the stored code.
std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
}  // namespace

FileReadResult ReadWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes,
                             std::error_code& error) {
  bytes.clear();
  // Sharing for reading only: the open fails while another program has the file open for writing,
  // and nobody can open it for writing until the handle is closed.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    // Windows refuses to open a directory as a file ("access denied"), which would send the
    // user looking at permissions; it is a file that cannot be read, as on other systems.
    std::error_code ignored;
    if (!std::filesystem::is_directory(file, ignored)) return FileReadResult::kCannotOpen;
    error = std::make_error_code(std::errc::invalid_argument);
    return FileReadResult::kCannotRead;
  }
  LARGE_INTEGER size{};
  FileReadResult result = FileReadResult::kOk;
  if (!GetFileSizeEx(handle, &size)) {
    error = LastError();
    result = FileReadResult::kCannotRead;
  } else {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    for (std::size_t done = 0; done < bytes.size();) {
      // ReadFile takes a 32-bit count, so each request is capped at 1 GiB; a file of 2.5 GiB needs
      // at least three reads.
      const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle, bytes.data() + done, ask, &got, nullptr)) {
        error = LastError();
        result = FileReadResult::kCannotRead;
        break;
      }
      // End of file before the announced size: the file is shorter than when it was measured. No
      // system call failed, so `error` is not set.
      if (got == 0) {
        result = FileReadResult::kChanged;
        break;
      }
      done += got;
    }
  }
  CloseHandle(handle);
  if (result == FileReadResult::kOk) {
    error.clear();
  } else {
    // Drops a partly filled buffer, so the caller never sees the start of a file as if it were the
    // whole.
    bytes.clear();
  }
  return result;
}

FileReadResult MappedFile::Open(const std::filesystem::path& file, std::error_code& error) {
  Close();
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    return FileReadResult::kCannotOpen;
  }
  LARGE_INTEGER size{};
  FileReadResult result = FileReadResult::kOk;
  if (!GetFileSizeEx(handle, &size)) {
    error = LastError();
    result = FileReadResult::kCannotRead;
  } else if (size.QuadPart > 0) {
    // Reached only for a size above 0, because Windows refuses to map an empty file. An empty one
    // skips this and stays at null and 0 with kOk.
    const HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
      error = LastError();
      result = FileReadResult::kCannotRead;
    } else {
      data_ = static_cast<const std::uint8_t*>(view);
      size_ = static_cast<std::size_t>(size.QuadPart);
    }
    if (mapping) CloseHandle(mapping);  // the view keeps the mapping alive
  }
  // The view does not need the file handle any more, so it is closed on success as well as on
  // failure.
  CloseHandle(handle);
  if (result == FileReadResult::kOk) error.clear();
  return result;
}

void MappedFile::Close() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

#else

namespace {
// errno is overwritten by later calls, so this is read before the descriptor is closed.
std::error_code LastError() { return {errno, std::generic_category()}; }

// Fills `bytes` from the descriptor's position and then checks that the file ends there.
FileReadResult ReadExactly(int descriptor, std::span<std::uint8_t> bytes, std::error_code& error) {
  // Loops because read may return fewer bytes than asked for. Once the buffer is full, one more
  // byte is requested: for a 10-byte buffer, getting 0 there means the file ends at 10, and
  // getting 1 means it has grown. An empty buffer goes straight to that probe.
  std::size_t done = 0;
  for (;;) {
    std::uint8_t beyond = 0;
    const ssize_t got = done < bytes.size()
                            ? ::read(descriptor, bytes.data() + done, bytes.size() - done)
                            : ::read(descriptor, &beyond, 1);
    if (got < 0) {
      // A signal interrupted the read before any byte arrived; `done` is unchanged, so the same
      // request is repeated.
      if (errno == EINTR) continue;
      error = LastError();
      return FileReadResult::kCannotRead;
    }
    if (done == bytes.size()) return got == 0 ? FileReadResult::kOk : FileReadResult::kChanged;
    if (got == 0) return FileReadResult::kChanged;
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

FileReadResult ReadWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes,
                             std::error_code& error) {
  bytes.clear();
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = LastError();
    return FileReadResult::kCannotOpen;
  }
  // Starts as a failure, so the two error branches below only have to fill in `error`.
  FileReadResult result = FileReadResult::kCannotRead;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = LastError();
  } else if (!S_ISREG(status.st_mode)) {
    // For directories, pipes and devices st_size does not tell how many bytes can be read, so only
    // regular files go on.
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    result = ReadExactly(descriptor, bytes, error);
  }
  ::close(descriptor);
  if (result == FileReadResult::kOk) {
    error.clear();
  } else {
    bytes.clear();
  }
  return result;
}

FileReadResult MappedFile::Open(const std::filesystem::path& file, std::error_code& error) {
  Close();
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = LastError();
    return FileReadResult::kCannotOpen;
  }
  FileReadResult result = FileReadResult::kOk;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = LastError();
    result = FileReadResult::kCannotRead;
  } else if (!S_ISREG(status.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    result = FileReadResult::kCannotRead;
  } else if (status.st_size > 0) {
    // The size is above 0 here, as mmap rejects a length of 0; an empty file keeps null and 0 and
    // still gives kOk.
    const auto size = static_cast<std::size_t>(status.st_size);
    // Populated at once: one call instead of a page fault for every page read later.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    // mmap reports failure as MAP_FAILED, not as null, so a null test would miss it.
    if (view == MAP_FAILED) {
      error = LastError();
      result = FileReadResult::kCannotRead;
    } else {
      data_ = static_cast<const std::uint8_t*>(view);
      size_ = size;
    }
  }
  ::close(descriptor);
  if (result == FileReadResult::kOk) error.clear();
  return result;
}

void MappedFile::Close() {
  // munmap needs the mapped length, so size_ is reset only afterwards. Resetting both makes a
  // second Close do nothing, which Open and the destructor rely on.
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

#endif

}  // namespace tovikdfu
