#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace tovikdfu::cli {

// `pack`: a copy of a tool with a package appended. Numbers are kept as typed, so that a
// wrong one can be named in the refusal.
struct PackRequest {
  std::filesystem::path tool;
  std::filesystem::path image;
  std::filesystem::path out;
  std::string caption;
  std::string vendorId = "0x046D";
  std::string productId = "0xC077";
  std::string language = "zh";
  std::string bufferSize = "256";
  std::string minInterval = "0";
  std::string filter = "&MI_02";
  std::filesystem::path key;  // empty: the signature is not checked
};

int RunPack(const PackRequest& request, std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
