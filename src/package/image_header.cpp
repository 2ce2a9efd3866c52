/*
 * Decodes the fixed 32-byte image header field by field from its byte offsets. Nothing is checked
 * here, not even the magic, so the sizes are still unverified when the caller gets them.
 */
#include "package/image_header.h"

#include "package/little_endian.h"

namespace tovikdfu {

ImageHeader ParseImageHeader(std::span<const std::uint8_t, kImageHeaderBytes> bytes) {
  ImageHeader header;
  header.magic = ReadLe32(bytes.subspan<0, 4>());
  header.loadAddress = ReadLe32(bytes.subspan<4, 4>());
  header.headerSize = ReadLe16(bytes.subspan<8, 2>());
  header.protectedTlvSize = ReadLe16(bytes.subspan<10, 2>());
  header.imageSize = ReadLe32(bytes.subspan<12, 4>());
  header.flags = ReadLe32(bytes.subspan<16, 4>());
  // Single bytes need no byte-order conversion.
  header.versionMajor = bytes[20];
  header.versionMinor = bytes[21];
  header.versionRevision = ReadLe16(bytes.subspan<22, 2>());
  header.versionBuild = ReadLe32(bytes.subspan<24, 4>());
  header.padding = ReadLe32(bytes.subspan<28, 4>());
  return header;
}

}  // namespace tovikdfu
