#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace tovikdfu {

enum class FileReadResult { kOk, kCannotOpen, kCannotRead };

// A whole file mapped read-only into memory. Mapping instead of reading spares a copy of the
// file and, on large packages, most of the start-up time.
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
