/*
 * Packs a sample image and the given settings behind 256 filler bytes that take the executable's
 * place, so the file can be read as a tool but not run.
 */
#include "support/packed_tool.h"

#include <fstream>

#include "package/package_writer.h"
#include "support/image_builder.h"

namespace tovikdfu::testing {

void WritePackedTool(const std::filesystem::path& file, const PackageSettings& settings) {
  const auto image = ReadTestFile(SampleImage("ed25519.bin"));
  const std::vector<std::uint8_t> executable(256, 0x90);
  const auto packed = AppendPackage(executable, {"", image, settings});
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
}

}  // namespace tovikdfu::testing
