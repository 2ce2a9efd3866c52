// Signature checks of images signed at test time with fresh keys of every kind, and of the
// sample images, whose keys are not known.

#include "package/signature_check.h"

#include <gtest/gtest.h>

#include <map>

#include "package/firmware_image.h"
#include "support/image_signer.h"

namespace tovikdfu {
namespace {

using testing::BuildImage;
using testing::BuildSignedImage;
using testing::ImageRecipe;
using testing::Sha256Of;
using testing::TestKeyPair;
using testing::TlvEntry;

constexpr SignatureKind kAllKinds[] = {SignatureKind::kRsa2048Pss, SignatureKind::kRsa3072Pss,
                                       SignatureKind::kEcdsaP256, SignatureKind::kEcdsaP384,
                                       SignatureKind::kEd25519};

// RSA key pairs take a while to make: each test run makes two of every kind, once.
const TestKeyPair& KeyOf(SignatureKind kind, int which = 0) {
  static std::map<std::pair<SignatureKind, int>, std::unique_ptr<TestKeyPair>> keys;
  auto& key = keys[{kind, which}];
  if (!key) key = std::make_unique<TestKeyPair>(kind);
  return *key;
}

std::unique_ptr<SignatureKey> LoadKey(const std::string& pem) {
  auto key = std::make_unique<SignatureKey>(
      std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
  EXPECT_TRUE(key->Loaded()) << key->Error();
  return key;
}

std::unique_ptr<SignatureKey> PublicKeyOf(const TestKeyPair& pair) {
  return LoadKey(pair.PublicPem());
}

// P-384 signs the SHA-384 hash; every other kind the SHA-256 one.
ImageRecipe RecipeFor(SignatureKind kind) {
  ImageRecipe recipe{.bodyBytes = 300};
  recipe.tlvs = {{static_cast<std::uint16_t>(kind == SignatureKind::kEcdsaP384 ? 0x11 : 0x10), {}}};
  return recipe;
}

ImageRecipe WithKeyHash(ImageRecipe recipe, std::vector<std::uint8_t> keyHash) {
  recipe.tlvs.push_back({0x01, std::move(keyHash)});
  return recipe;
}

// A key of the same algorithm but another size or curve; Ed25519 has none, RSA-2048 stands in.
SignatureKind SiblingOf(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return SignatureKind::kRsa3072Pss;
    case SignatureKind::kEcdsaP256:
      return SignatureKind::kEcdsaP384;
    case SignatureKind::kEcdsaP384:
      return SignatureKind::kEcdsaP256;
    default:
      return SignatureKind::kRsa2048Pss;
  }
}

// The signature entry is the image's last; this flips a bit in the middle of its value.
std::vector<std::uint8_t> DamageLastEntry(std::vector<std::uint8_t> image, std::size_t valueBytes) {
  image[image.size() - valueBytes / 2] ^= 0x10;
  return image;
}

TEST(ImageSignature, RefusalsAndAcceptancesForEveryKind) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    const TestKeyPair* given;
    SignatureRefusal expected;
  };
  for (const SignatureKind kind : kAllKinds) {
    SCOPED_TRACE(SignatureKindName(kind));
    const TestKeyPair& signer = KeyOf(kind);
    const TestKeyPair& sameKind = KeyOf(kind, 1);
    const TestKeyPair& otherKind = KeyOf(kind == SignatureKind::kEd25519 ? SignatureKind::kEcdsaP256
                                                                         : SignatureKind::kEd25519);
    const ImageRecipe plain = RecipeFor(kind);
    const auto signedPlain = BuildSignedImage(plain, signer);
    const std::size_t signatureBytes = signedPlain.size() - BuildImage(plain).size() - 4;

    ImageRecipe rehashed = plain;  // changed after signing, its hash made right again
    rehashed.bodyBytes += 1;
    rehashed.tlvs.push_back(signer.Sign(ReadImageAuthenticity(signedPlain).hashValue));
    ImageRecipe withProtected = plain;
    withProtected.protectedTlvs = {{0x50, {7, 0, 0, 0}}};

    const std::vector<Case> cases = {
        {"right key", signedPlain, &signer, SignatureRefusal::kNone},
        {"key hash over the SubjectPublicKeyInfo",
         BuildSignedImage(WithKeyHash(plain, Sha256Of(signer.SubjectPublicKeyInfo())), signer),
         &signer, SignatureRefusal::kNone},
        {"key hash over the bare key",
         BuildSignedImage(WithKeyHash(plain, Sha256Of(signer.BareKey())), signer), &signer,
         SignatureRefusal::kNone},
        {"protected area signed too", BuildSignedImage(withProtected, signer), &signer,
         SignatureRefusal::kNone},
        {"wrong key of the same kind", signedPlain, &sameKind, SignatureRefusal::kBadSignature},
        {"wrong key, image names its own",
         BuildSignedImage(WithKeyHash(plain, Sha256Of(signer.SubjectPublicKeyInfo())), signer),
         &sameKind, SignatureRefusal::kKeyHash},
        {"key of another kind", signedPlain, &otherKind, SignatureRefusal::kKeyKind},
        {"key of another size or curve", signedPlain, &KeyOf(SiblingOf(kind)),
         SignatureRefusal::kKeyKind},
        {"damaged signature", DamageLastEntry(signedPlain, signatureBytes), &signer,
         SignatureRefusal::kBadSignature},
        {"changed and re-hashed after signing", BuildImage(rehashed), &signer,
         SignatureRefusal::kBadSignature},
        {"missing signature", BuildImage(plain), &signer, SignatureRefusal::kNoSignature},
        {"key hash of another key",
         BuildSignedImage(WithKeyHash(plain, Sha256Of(sameKind.SubjectPublicKeyInfo())), signer),
         &signer, SignatureRefusal::kKeyHash},
    };
    for (const Case& c : cases) {
      FirmwareImage accepted;
      PackageRefusal refusal{};
      ASSERT_EQ(CheckImage(c.image, accepted, refusal), 1)
          << c.name << ": " << DescribeRefusal(refusal);
      const auto key = PublicKeyOf(*c.given);
      const SignatureRefusal outcome = CheckImageSignature(c.image, *key);
      EXPECT_EQ(outcome, c.expected)
          << c.name << ": " << ExplainSignatureRefusal(outcome, c.image, *key);
    }
  }
}

TEST(ImageSignature, RefusalSentencesNameTheReason) {
  const TestKeyPair& signer = KeyOf(SignatureKind::kEcdsaP256);
  const auto image = BuildSignedImage(RecipeFor(SignatureKind::kEcdsaP256), signer);
  auto encrypted = image;
  testing::PutLe32(encrypted, 16, 0x08);
  const auto rsa = PublicKeyOf(KeyOf(SignatureKind::kRsa2048Pss));
  const auto same = PublicKeyOf(KeyOf(SignatureKind::kEcdsaP256, 1));
  const struct {
    std::vector<std::uint8_t> image;
    const SignatureKey* key;
    SignatureRefusal refusal;
    std::vector<std::string> mentions;
  } cases[] = {
      {image,
       rsa.get(),
       SignatureRefusal::kKeyKind,
       {"ECDSA P-256,", "RSA-2048 key", "another kind"}},
      {image, same.get(), SignatureRefusal::kBadSignature, {"does not verify", "ECDSA P-256 key"}},
      {BuildImage(RecipeFor(SignatureKind::kEcdsaP256)),
       same.get(),
       SignatureRefusal::kNoSignature,
       {"no signature"}},
      {encrypted, same.get(), SignatureRefusal::kEncrypted, {"encrypted", "plaintext"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CheckImageSignature(c.image, *c.key), c.refusal);
    const std::string sentence = ExplainSignatureRefusal(c.refusal, c.image, *c.key);
    for (const std::string& word : c.mentions) {
      EXPECT_NE(sentence.find(word), std::string::npos) << word << " in: " << sentence;
    }
  }
}

TEST(ImageSignature, PaddedEcdsaSignatureIsReadUpToItsDerEnd) {
  const TestKeyPair& signer = KeyOf(SignatureKind::kEcdsaP256);
  ImageRecipe recipe = RecipeFor(SignatureKind::kEcdsaP256);
  const auto image = BuildImage(recipe);
  const TlvEntry signature = signer.Sign(ReadImageAuthenticity(image).hashValue);
  const auto key = PublicKeyOf(signer);
  for (const std::uint8_t padding : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    ImageRecipe padded = recipe;
    TlvEntry entry = signature;
    entry.value.resize(74, padding);
    padded.tlvs.push_back(entry);
    const auto signedImage = BuildImage(padded);
    EXPECT_EQ(CheckImageSignature(signedImage, *key),
              padding == 0 ? SignatureRefusal::kNone : SignatureRefusal::kBadSignature)
        << "padding " << int{padding};
  }
}

TEST(ImageSignature, EncryptedImagesAreRefusedWithTheirOwnReason) {
  const TestKeyPair& signer = KeyOf(SignatureKind::kEd25519);
  for (const std::uint32_t flag : {0x04u, 0x08u}) {
    auto image = BuildSignedImage(RecipeFor(SignatureKind::kEd25519), signer);
    testing::PutLe32(image, 16, flag);
    FirmwareImage firmware;
    PackageRefusal refusal{};
    EXPECT_EQ(CheckImage(image, firmware, refusal), 0);
    EXPECT_EQ(refusal, PackageRefusal::kEncrypted) << DescribeRefusal(refusal);
    EXPECT_EQ(CheckImageSignature(image, *PublicKeyOf(signer)), SignatureRefusal::kEncrypted);
  }
}

TEST(SignatureKey, KeysThatCannotBeUsedSayWhy) {
  const struct {
    const char* name;
    std::string pem;
    const char* error;
  } unreadable[] = {
      {"not PEM", "hello", "not a PEM public key"},
      {"empty", "", "not a PEM public key"},
      {"private key", KeyOf(SignatureKind::kEcdsaP256).PrivatePem(), "private key"},
      {"damaged PEM", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       "not a PEM public key"},
  };
  for (const auto& c : unreadable) {
    const SignatureKey key(
        std::span(reinterpret_cast<const std::uint8_t*>(c.pem.data()), c.pem.size()));
    EXPECT_FALSE(key.Loaded()) << c.name;
    EXPECT_NE(key.Error().find(c.error), std::string::npos) << c.name << ": " << key.Error();
  }

  // Keys that load but sign no kind of image signature: every image is of another kind for them.
  const auto image =
      BuildSignedImage(RecipeFor(SignatureKind::kRsa3072Pss), KeyOf(SignatureKind::kRsa3072Pss));
  const struct {
    std::string pem;
    const char* description;
  } otherKinds[] = {
      {testing::RsaPublicPem(1024), "RSA-1024"},
      {testing::EcPublicPem("secp521r1"), "EC secp521r1"},
  };
  for (const auto& c : otherKinds) {
    const auto key = LoadKey(c.pem);
    EXPECT_EQ(key->Kind(), SignatureKind::kNone);
    EXPECT_EQ(key->Description(), c.description);
    EXPECT_EQ(CheckImageSignature(image, *key), SignatureRefusal::kKeyKind) << c.description;
  }
}

TEST(SignatureKey, ReadsTheKindAndBothEncodings) {
  for (const SignatureKind kind : kAllKinds) {
    const TestKeyPair& pair = KeyOf(kind);
    const auto key = PublicKeyOf(pair);
    EXPECT_EQ(key->Kind(), kind) << SignatureKindName(kind);
    EXPECT_EQ(key->SubjectPublicKeyInfo(), pair.SubjectPublicKeyInfo()) << SignatureKindName(kind);
    EXPECT_EQ(key->BareKey(), pair.BareKey()) << SignatureKindName(kind);
    EXPECT_NE(key->SubjectPublicKeyInfo(), key->BareKey());
  }
}

// What the sample images say about themselves; with a key of their kind that is not theirs,
// the key hash they carry refuses it.
TEST(ImageSignature, SampleImagesAndAnUnrelatedKey) {
  const struct {
    const char* file;
    SignatureKind kind;
    bool protectedTlvs;
    std::size_t keyHashes;
    std::vector<std::string> flags;
  } samples[] = {
      {"ed25519.bin", SignatureKind::kEd25519, false, 1, {}},
      {"rsa3072.bin", SignatureKind::kRsa3072Pss, false, 1, {}},
      {"ecdsa-p256-padded.bin", SignatureKind::kEcdsaP256, false, 1, {}},
      {"protected-tlv-padded.bin", SignatureKind::kEcdsaP256, true, 1, {}},
      {"ramload-sha256-only.bin", SignatureKind::kNone, false, 0, {"RAM-load"}},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    const auto image = testing::ReadTestFile(testing::SampleImage(sample.file));
    const ImageAuthenticity found = ReadImageAuthenticity(image);
    EXPECT_EQ(found.signatures.empty() ? SignatureKind::kNone : found.signatures.front().kind,
              sample.kind);
    EXPECT_EQ(found.protectedTlvs, sample.protectedTlvs);
    EXPECT_EQ(found.keyHashes.size(), sample.keyHashes);
    for (const auto& keyHash : found.keyHashes) EXPECT_EQ(keyHash.size(), 32u);
    EXPECT_EQ(ImageFlagNames(found.flags), sample.flags);

    const SignatureKind unrelatedKind =
        sample.kind == SignatureKind::kNone ? SignatureKind::kEd25519 : sample.kind;
    EXPECT_EQ(CheckImageSignature(image, *PublicKeyOf(KeyOf(unrelatedKind))),
              sample.kind == SignatureKind::kNone ? SignatureRefusal::kNoSignature
                                                  : SignatureRefusal::kKeyHash);
  }
}

TEST(ImageFlags, NamesAndUnnamedBits) {
  const struct {
    std::uint32_t flags;
    std::vector<std::string> names;
  } cases[] = {
      {0, {}},
      {0x20, {"RAM-load"}},
      {0x0C, {"encrypted (AES-128)", "encrypted (AES-256)"}},
      {0x111, {"position-independent", "non-bootable", "ROM-fixed"}},
      {0x80000201, {"position-independent", "0x200", "0x80000000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageFlagNames(c.flags), c.names) << c.flags;
}

}  // namespace
}  // namespace tovikdfu
