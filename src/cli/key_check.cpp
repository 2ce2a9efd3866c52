/*
 * Reads a public key file, loads the key and checks an image's signature with it, stopping at the
 * first step that fails. The step reached decides the exit status, and the sentence names the key
 * file in every outcome.
 */
#include "cli/key_check.h"

#include <system_error>
#include <vector>

#include "cli/exit_status.h"
#include "package/mapped_file.h"
#include "package/signature_check.h"
#include "package/utf8_path.h"

namespace tovikdfu::cli {

KeyCheck CheckWithKeyFile(const std::filesystem::path& keyFile,
                          std::span<const std::uint8_t> image) {
  const std::string name = "--key " + PathText(keyFile);
  std::vector<std::uint8_t> pem;
  std::error_code error;
  const FileReadResult read = ReadWholeFile(keyFile, pem, error);
  if (read != FileReadResult::kOk) {
    // A file that changed is reported through the read result, so it gets its own wording instead
    // of the text of `error`.
    const std::string cause =
        read == FileReadResult::kChanged ? "it changed while it was read" : error.message();
    return {kExitFailed, "cannot read " + name + ": " + cause};
  }
  const SignatureKey key(pem);
  if (!key.Loaded()) return {kExitUsage, name + ": " + key.Error()};
  const SignatureVerdict verdict = CheckImageSignature(image, key);
  const std::string sentence = ExplainSignatureVerdict(verdict, image, key) + " (" + name + ")";
  return {verdict.refusal == SignatureRefusal::kNone ? kExitSuccess : kExitRefused, sentence};
}

}  // namespace tovikdfu::cli
