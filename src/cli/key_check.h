#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tovikdfu::cli {

// The outcome of --key: an exit status and one sentence. kExitSuccess when the image's
// signature verifies with the key; kExitRefused when it does not (the sentence says which
// reason); kExitUsage when the file holds no usable public key; kExitFailed when it cannot be
// read.
struct KeyCheck {
  int status;
  std::string sentence;
};

// Checks `image`, which the image check accepted, against the public key in `keyFile`.
KeyCheck CheckWithKeyFile(const std::filesystem::path& keyFile,
                          std::span<const std::uint8_t> image);

}  // namespace tovikdfu::cli
