/*
 * Holds the parts of SignatureKey that need no cryptography calls: the accessors, and the hint for
 * a file that is not a readable public key.
 */
#include "package/signature_key.h"

#include <string_view>

namespace tovikdfu {

std::string SignatureKey::Unreadable(std::span<const std::uint8_t> pem) {
  const std::string_view text(reinterpret_cast<const char*>(pem.data()), pem.size());
  // Matching just the end of the PEM label also catches "RSA PRIVATE KEY", "EC PRIVATE KEY" and
  // "ENCRYPTED PRIVATE KEY".
  return text.find("PRIVATE KEY-----") != std::string_view::npos
             ? "it holds a private key; give the public key (openssl pkey -in KEY -pubout)"
             : "it is not a PEM public key (-----BEGIN PUBLIC KEY-----)";
}

bool SignatureKey::Loaded() const {
  // A key counts as loaded exactly while it has a context.
  return context_ != nullptr;
}
const std::string& SignatureKey::Error() const {
  return error_;
}
SignatureKind SignatureKey::Kind() const {
  return kind_;
}
const std::string& SignatureKey::Description() const {
  return description_;
}
const std::vector<std::uint8_t>& SignatureKey::BuiltInKey() const {
  return builtInKey_;
}

}  // namespace tovikdfu
