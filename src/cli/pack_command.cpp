/*
 * Builds a packed tool: reads a tool and a firmware image into memory, checks both, appends the
 * image with its caption and settings, and writes the result. Pack runs these steps in order and
 * throws at the first problem, so the output is touched only after the packed bytes have been read
 * back. Refusal, UsageError and standard exceptions carry the kind of failure up to RunPack, which
 * turns it into a line on err and an exit status.
 */
#include "cli/pack_command.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "cli/exit_status.h"
#include "cli/key_check.h"
#include "cli/number_text.h"
#include "package/mapped_file.h"
#include "package/package_layout.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "transport/device_list.h"
#include "package/utf8_path.h"

namespace tovikdfu::cli {
namespace {

// Thrown for input that is understood but not accepted. It does not derive from std::exception, so
// RunPack needs a handler of its own for it.
struct Refusal {
  std::string message;
};

// A command line that cannot mean anything, such as an empty file for --tool.
struct UsageError {
  std::string message;
};

// Both bounds are inclusive. Text that does not parse and a number out of range give the same
// refusal: "0" for --buffer-size is told the range 1 to 65535.
std::uint64_t NumberIn(const std::string& option, const std::string& text, std::uint64_t low,
                       std::uint64_t high) {
  const auto value = ParseNumber(text);
  if (!value || *value < low || *value > high) {
    throw Refusal{option + " must be a number from " + std::to_string(low) + " to " +
                  std::to_string(high) + " (decimal or 0x-hex), not \"" + text + "\""};
  }
  return *value;
}

PackageSettings SettingsFrom(const PackRequest& request) {
  PackageSettings settings;
  // The bounds given to NumberIn make the narrowing casts here and below lossless; with a wider
  // bound a large number would be cut silently.
  settings.vendorId = static_cast<std::uint32_t>(NumberIn("--vid", request.vendorId, 0, 0xFFFFFFFF));
  settings.productId = static_cast<std::uint32_t>(NumberIn("--pid", request.productId, 0, 0xFFFFFFFF));
  if (request.language != "zh" && request.language != "en") {
    throw Refusal{"--language must be zh or en, not \"" + request.language + "\""};
  }
  // Stored as 0 for zh and 1 for en. The check above leaves no third value that could pass as en.
  settings.language = request.language == "zh" ? 0 : 1;
  settings.deviceBufferSize =
      static_cast<std::uint16_t>(NumberIn("--buffer-size", request.bufferSize, 1, 0xFFFF));
  settings.minimumInterval =
      static_cast<std::uint16_t>(NumberIn("--min-interval", request.minInterval, 0, 0xFFFF));
  // Counts bytes; a filter of exactly kFilterLimit bytes is already refused.
  if (request.filter.size() >= DeviceList::kFilterLimit) {
    throw Refusal{"--filter must be shorter than 64 bytes; device discovery ignores longer ones"};
  }
  settings.filter = request.filter;
  return settings;
}

// Read, not mapped: another program may rewrite an input while it is packed.
std::vector<std::uint8_t> ReadInput(const char* what, const std::filesystem::path& file) {
  std::vector<std::uint8_t> bytes;
  std::error_code error;
  const FileReadResult read = ReadWholeFile(file, bytes, error);
  const std::string name = std::string("the ") + what + " " + PathText(file);
  // A changed file gets its own message and is thrown without `error`; the other failures take
  // their reason from that code.
  if (read == FileReadResult::kChanged) {
    throw std::runtime_error(name + " changed while it was read; pack it once it is written");
  }
  if (read != FileReadResult::kOk) throw std::system_error(error, "cannot read " + name);
  return bytes;
}

// Writes beside the target and renames, so a failed write never leaves a half-packed tool.
void WriteOutput(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                 std::filesystem::perms perms) {
  // The suffix goes on the whole name, so tool.exe becomes tool.exe.part in the same directory,
  // which keeps the rename within one file system.
  std::filesystem::path partial = file;
  partial += ".part";
  {
    std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show only here. The stream keeps
    // its error state, so the one test below also covers a failed open or write.
    stream.close();
    if (!stream) {
      // Removal is best effort: its own error is dropped so that the write failure is the one
      // reported.
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      throw std::system_error(std::make_error_code(std::errc::io_error),
                              "cannot write " + PathText(partial));
    }
  }
  std::error_code error;
  // Permissions go on before the rename, so the new file never stands under its final name without
  // them. If they fail, the rename is skipped and `error` still holds the reason.
  std::filesystem::permissions(partial, perms, error);
  if (!error) std::filesystem::rename(partial, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw std::system_error(error, "cannot write " + PathText(file));
  }
}

int Pack(const PackRequest& request, std::ostream& out) {
  if (request.caption.size() > kCaptionBytes) {
    throw Refusal{"--caption must be at most 128 bytes; this one has " +
                  std::to_string(request.caption.size())};
  }
  const PackageSettings settings = SettingsFrom(request);

  const std::vector<std::uint8_t> tool = ReadInput("tool", request.tool);
  if (tool.empty()) {
    throw UsageError{"--tool " + PathText(request.tool) +
                     " is an empty file; it takes the program to copy (tovikdfu, tovikdfu-station or tovikdfu-cli)"};
  }
  Package existing;
  // Success is the bad case here: a tool in which ParsePackage finds a package is refused rather
  // than given a second one.
  if (ParsePackage(tool, existing)) {
    throw Refusal{PathText(request.tool) +
                  " already carries a package; pack a tool that carries none"};
  }

  const std::vector<std::uint8_t> image = ReadInput("image", request.image);
  FirmwareImage checked;
  PackageRefusal why = PackageRefusal::kNone;
  if (!CheckImage(image, checked, why)) {
    throw Refusal{PathText(request.image) + " is not an acceptable MCUboot image: " +
                  std::string(DescribeRefusal(why))};
  }
  std::string signature;
  if (!request.key.empty()) {
    // Checks the bytes in memory, the same ones appended below, so a later change to the image
    // file cannot separate what was verified from what is packed.
    const KeyCheck verdict = CheckWithKeyFile(request.key, image);
    // Usage and failure verdicts keep their status through the matching exception; what remains
    // besides success counts as a refused image.
    if (verdict.status == kExitUsage) throw UsageError{verdict.sentence};
    if (verdict.status == kExitFailed) throw std::runtime_error(verdict.sentence);
    if (verdict.status != kExitSuccess) {
      throw Refusal{PathText(request.image) + " is refused: " + verdict.sentence};
    }
    signature = verdict.sentence;
  }

  const std::vector<std::uint8_t> packed = AppendPackage(tool, {request.caption, image, settings});
  // The tool reads exactly what is written: confirm with the same reader before writing.
  Package readBack;
  // A failure here means that writer and reader disagree, not that the input was bad, hence
  // logic_error, which RunPack ends with kExitFailed.
  if (!ParsePackage(packed, readBack) || readBack.settings != settings) {
    throw std::logic_error("the packed file does not read back: " +
                           std::string(DescribeRefusal(readBack.refusal)));
  }

  // The output takes the tool's permissions, so a copy of an executable stays executable. If
  // status throws, it does so before the partial file exists.
  WriteOutput(request.out, packed, std::filesystem::status(request.tool).permissions());
  out << "packed " << PathText(request.image) << " (" << FormatImageVersion(checked.header) << ", "
      << FormatCodeSize(checked.codeSize) << ") into " << PathText(request.out) << "\n";
  if (!signature.empty()) out << signature << "\n";
  return kExitSuccess;
}

}  // namespace

int RunPack(const PackRequest& request, std::ostream& out, std::ostream& err) {
  try {
    return Pack(request, out);
  } catch (const Refusal& refusal) {
    err << "tovikdfu-cli pack: " << refusal.message << "\n";
    return kExitRefused;
  } catch (const UsageError& usage) {
    err << "tovikdfu-cli pack: " << usage.message << "\n";
    return kExitUsage;
  } catch (const std::exception& failure) {
    err << "tovikdfu-cli pack: " << failure.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace tovikdfu::cli
