#include "cli/package_info_command.h"

#include <nlohmann/json.hpp>

#include <string>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "package/caption_text.h"
#include "package/hex_text.h"
#include "package/package_reader.h"

namespace tovikdfu::cli {
namespace {

std::string_view LanguageCode(const PackageSettings& settings) {
  return settings.language == 0 ? "zh" : "en";
}

void PrintText(const Package& package, std::ostream& out) {
  const PackageSettings& s = package.settings;
  const FirmwareImage& image = package.image;
  const auto line = [&out](std::string_view name, const std::string& value) {
    out << name << std::string(20 - name.size(), ' ') << value << "\n";
  };
  line("Caption", CaptionToUtf8(package.caption));
  line("Vendor id", Hex(s.vendorId, 4));
  line("Product id", Hex(s.productId, 4));
  line("Language", std::string(LanguageCode(s)));
  line("Device buffer size", std::to_string(s.deviceBufferSize) + " bytes");
  line("Minimum interval", std::to_string(s.minimumInterval) + " ms");
  line("Filter", s.filter);
  line("Load address", Hex(image.header.loadAddress, 8));
  line("Version", FormatImageVersion(image.header));
  line("Code size", FormatCodeSize(image.codeSize) + " (" + std::to_string(image.codeSize) + " bytes)");
  line("Code CRC-32", Hex(image.codeCrc32, 8));
  line("Digest", std::string(HashAlgorithmName(image.digest)));
}

void PrintJson(const Package& package, std::ostream& out) {
  const PackageSettings& s = package.settings;
  const FirmwareImage& image = package.image;
  const nlohmann::ordered_json object = {
      {"caption", CaptionToUtf8(package.caption)},
      {"vendor_id", s.vendorId},
      {"product_id", s.productId},
      {"language", LanguageCode(s)},
      {"device_buffer_size", s.deviceBufferSize},
      {"minimum_interval", s.minimumInterval},
      {"filter", s.filter},
      {"load_address", image.header.loadAddress},
      {"version", FormatImageVersion(image.header)},
      {"code_size", image.codeSize},
      {"code_size_text", FormatCodeSize(image.codeSize)},
      {"code_crc32", Hex(image.codeCrc32, 8)},
      {"digest", HashAlgorithmName(image.digest)},
  };
  // The filter is bytes from the package; whatever is not UTF-8 in it shows as U+FFFD.
  out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunInspect(const std::filesystem::path& file, bool json, std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(file, "inspect", err);
  if (!package) return kExitRefused;
  if (json) {
    PrintJson(*package, out);
  } else {
    PrintText(*package, out);
  }
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
