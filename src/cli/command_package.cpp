/*
 * Loads a command's package from one of two sources and turns a refusal into an empty result and
 * one line of error text.
 */
#include "cli/command_package.h"
#include "package/utf8_path.h"

namespace tovikdfu::cli {

std::optional<Package> LoadCommandPackage(const std::filesystem::path& file,
                                          std::string_view command, std::ostream& err) {
  Package package;
  const bool own = file.empty();
  // A refused load leaves its reason in `package.refusal`, which the message below needs.
  if (own ? LoadPackage(package) : LoadPackageFile(file, package)) return package;
  err << "tovikdfu-cli " << command << ": " << (own ? "this program" : PathText(file))
      << ": package refused: " << DescribeRefusal(package.refusal) << "\n";
  return std::nullopt;
}

}  // namespace tovikdfu::cli
