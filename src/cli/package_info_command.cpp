/*
 * Shows the package carried by a file or by the running program, as aligned text or one JSON
 * object. RunInspect loads the package, runs the key check if a key was given, and hands both to
 * PrintText or PrintJson, which read the signature entries from the image data. The verdict adds
 * to the output and also decides the exit status. A package whose signature is refused is still
 * shown in full before the refusal goes to err.
 */
#include "cli/package_info_command.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "cli/key_check.h"
#include "package/caption_text.h"
#include "package/hex_text.h"
#include "package/image_authenticity.h"
#include "package/image_tlv.h"
#include "package/package_reader.h"
#include "package/signature_key.h"
#include "package/utf8_path.h"

namespace tovikdfu::cli {
namespace {

// Matches the encoding that pack stores, 0 for zh and 1 for en; a value other than 0 reads as en.
std::string_view LanguageCode(const PackageSettings& settings) {
  return settings.language == 0 ? "zh" : "en";
}

// The kind of every signature entry the image carries, in their order.
std::vector<std::string_view> SignatureKinds(const ImageAuthenticity& found) {
  std::vector<std::string_view> kinds;
  for (const ImageTlv& entry : found.tlvs) {
    if (const SignatureKind kind = SignatureKindOf(entry); kind != SignatureKind::kNone) {
      // Repeats are kept: two signatures of one kind give two names.
      kinds.push_back(SignatureKindName(kind));
    }
  }
  return kinds;
}

// For the text form, where an image without signature entries shows "none" instead of an empty
// value.
std::string JoinedSignatureKinds(const ImageAuthenticity& found) {
  std::string kinds;
  for (const std::string_view kind : SignatureKinds(found)) {
    // The separator goes in front of each name but the first, so kinds A and B give "A, B".
    kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
  }
  return kinds.empty() ? "none" : kinds;
}

// What a public-key entry holds: the key's kind, as --key names keys.
std::string PublicKeyKind(const ImageTlv& entry) {
  // The entry's bytes go straight into a SignatureKey, and Loaded tells whether they made a key.
  // If not, their size is shown, so the entry still leaves a trace in the output.
  const SignatureKey key(SignatureKey::BuiltIn{}, entry.value);
  return key.Loaded() ? key.Description()
                      : "unreadable (" + std::to_string(entry.value.size()) + " bytes)";
}

// "none" means that ImageFlagNames gave no name; PrintText puts the raw number in front of it.
std::string JoinedFlagNames(std::uint32_t flags) {
  std::string names;
  for (const std::string& name : ImageFlagNames(flags)) names += (names.empty() ? "" : ", ") + name;
  return names.empty() ? "none" : names;
}

// The --key verdict as inspect shows it; absent without --key.
struct KeyVerdict {
  // Tells a missing --key from a verdict. While it is false, outcome is just a default and must
  // not be read as a result.
  bool checked = false;
  KeyCheck outcome{};
};

void PrintText(const Package& package, const KeyVerdict& verdict, std::ostream& out) {
  const PackageSettings& s = package.settings;
  const FirmwareImage& image = package.image;
  // Pads names to a field of 20: "Caption" has 7 characters and gets 13 spaces. A name must not be
  // longer than 20, since the subtraction is unsigned and would wrap.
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
  const ImageAuthenticity found = ReadImageAuthenticity(image.data);
  line("Signature", JoinedSignatureKinds(found));
  // One line per matching entry in the image's order, so several keys give several lines and an
  // image without them gives none.
  for (const ImageTlv& entry : found.tlvs) {
    if (entry.type == kKeyHashTlv) line("Key hash", HexBytes(entry.value));
    if (entry.type == kPublicKeyTlv) line("Public key", PublicKeyKind(entry));
  }
  line("Protected TLVs", found.protectedTlvs ? "yes" : "no");
  line("Flags", Hex(found.flags, 8) + " (" + JoinedFlagNames(found.flags) + ")");
  // Shows the bare verdict; for a refusal RunInspect adds the reason on err.
  if (verdict.checked) {
    line("Signature check", verdict.outcome.status == kExitSuccess ? "verified" : "refused");
  }
}

void PrintJson(const Package& package, const KeyVerdict& verdict, std::ostream& out) {
  const PackageSettings& s = package.settings;
  const FirmwareImage& image = package.image;
  const ImageAuthenticity found = ReadImageAuthenticity(image.data);
  // Made an array explicitly, as are the two below: a default json value would print as null, not
  // [], when the image has no such entry.
  nlohmann::ordered_json signatures = nlohmann::ordered_json::array();
  for (const std::string_view kind : SignatureKinds(found)) signatures.push_back(kind);
  nlohmann::ordered_json keyHashes = nlohmann::ordered_json::array();
  nlohmann::ordered_json publicKeys = nlohmann::ordered_json::array();
  for (const ImageTlv& entry : found.tlvs) {
    if (entry.type == kKeyHashTlv) keyHashes.push_back(HexBytes(entry.value));
    if (entry.type == kPublicKeyTlv) publicKeys.push_back(PublicKeyKind(entry));
  }
  // ordered_json keeps the fields in the order written here. Ids, sizes, load address and flags
  // are JSON numbers, while the CRC is hex text as in PrintText; changing a type would break
  // programs that parse the output.
  nlohmann::ordered_json object = {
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
      {"signatures", signatures},
      {"key_hashes", keyHashes},
      {"public_keys", publicKeys},
      {"protected_tlvs", found.protectedTlvs},
      {"flags", found.flags},
      {"flag_names", ImageFlagNames(found.flags)},
  };
  // The field is absent without --key, which keeps "not checked" distinct from "refused". Unlike
  // the text form it includes the reason, on success too.
  if (verdict.checked) {
    object["signature_check"] = {{"verified", verdict.outcome.status == kExitSuccess},
                                 {"reason", verdict.outcome.sentence}};
  }
  // The filter is bytes from the package; whatever is not UTF-8 in it shows as U+FFFD.
  out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunInspect(const std::filesystem::path& file, bool json, const std::filesystem::path& key,
               std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(file, "inspect", err);
  // A missing package ends as kExitRefused whatever the cause; LoadCommandPackage was handed err,
  // so no message is added here.
  if (!package) return kExitRefused;
  KeyVerdict verdict;
  if (!key.empty()) {
    verdict = {true, CheckWithKeyFile(key, package->image.data)};
    // A key that cannot be used says nothing about the package: nothing is shown.
    if (verdict.outcome.status == kExitFailed || verdict.outcome.status == kExitUsage) {
      err << "tovikdfu-cli inspect: " << verdict.outcome.sentence << "\n";
      return verdict.outcome.status;
    }
  }
  if (json) {
    PrintJson(*package, verdict, out);
  } else {
    PrintText(*package, verdict, out);
  }
  // Failed and usage verdicts have already returned, so what is left is a signature that was
  // refused. It is reported after the printing, so the output is complete even though the status
  // is not success.
  if (verdict.checked && verdict.outcome.status != kExitSuccess) {
    err << "tovikdfu-cli inspect: " << (file.empty() ? "this program" : PathText(file))
        << ": signature refused: " << verdict.outcome.sentence << "\n";
    return kExitRefused;
  }
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
