#include "package/signature_key.h"

namespace tovikdfu {

bool SignatureKey::Loaded() const {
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
const std::vector<std::uint8_t>& SignatureKey::SubjectPublicKeyInfo() const {
  return subjectPublicKeyInfo_;
}
const std::vector<std::uint8_t>& SignatureKey::BareKey() const {
  return bareKey_;
}

}  // namespace tovikdfu
