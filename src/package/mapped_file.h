#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace tovikdfu {

enum class FileReadResult {
  kOk,
  kCannotOpen,
  kCannotRead,
  kChanged,  // the file grew or shrank while it was read
};

// A whole file read into memory with ordinary reads. Unlike a mapping, this survives another
// program rewriting the file meanwhile: a file that shrinks reads short and is reported as
// changed, where touching a mapped page past its new end would kill the reader with SIGBUS.
// `error` holds the system's cause of kCannotOpen and kCannotRead.
FileReadResult ReadWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes,
                             std::error_code& error);

// A whole file mapped read-only into memory. Mapping instead of reading spares a copy of the
// file and, on large packages, most of the start-up time; it is only safe for a file that
// nobody can rewrite while it is mapped, such as the running executable (the system refuses
// writes to it with ETXTBSY).
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  // Maps `file`; on failure `error` holds the system's cause. An empty file maps to no bytes.
  FileReadResult Open(const std::filesystem::path& file, std::error_code& error);

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  void Close();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tovikdfu
