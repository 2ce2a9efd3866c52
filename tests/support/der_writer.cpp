#include "support/der_writer.h"

namespace tovikdfu::testing {

// Each DER value is built with its room reserved up front: growing a one-byte vector by a span
// trips GCC 12's -Warray-bounds at -O3 (a false positive in its copy of the span).

DerBytes DerTagged(std::uint8_t tag, std::span<const std::uint8_t> content) {
  const std::size_t length = content.size();
  DerBytes der;
  der.reserve(length + 4);
  der.push_back(tag);
  if (length >= 0x100) {
    der.push_back(0x82);
    der.push_back(static_cast<std::uint8_t>(length >> 8));
  } else if (length >= 0x80) {
    der.push_back(0x81);
  }
  der.push_back(static_cast<std::uint8_t>(length));
  der.insert(der.end(), content.begin(), content.end());
  return der;
}

DerBytes DerSequence(std::initializer_list<DerBytes> parts) {
  DerBytes content;
  for (const DerBytes& part : parts) content.insert(content.end(), part.begin(), part.end());
  return DerTagged(0x30, content);
}

DerBytes DerUnsigned(std::span<const std::uint8_t> bigEndian) {
  while (bigEndian.size() > 1 && bigEndian.front() == 0) bigEndian = bigEndian.subspan(1);
  DerBytes content;
  content.reserve(bigEndian.size() + 1);
  // A high bit set would make it negative: a zero byte goes in front.
  if (bigEndian.empty() || bigEndian.front() >= 0x80) content.push_back(0);
  content.insert(content.end(), bigEndian.begin(), bigEndian.end());
  return DerTagged(0x02, content);
}

DerBytes DerBitString(std::span<const std::uint8_t> bits) {
  DerBytes content;
  content.reserve(bits.size() + 1);
  content.push_back(0);  // no unused bits
  content.insert(content.end(), bits.begin(), bits.end());
  return DerTagged(0x03, content);
}

DerBytes DerOctetString(std::span<const std::uint8_t> bytes) {
  return DerTagged(0x04, bytes);
}

}  // namespace tovikdfu::testing
