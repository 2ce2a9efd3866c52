// The key check against what an MCUboot bootloader built for the key does with an image: images
// assembled here and signed with fresh keys of every kind, and the sample images, whose keys are
// not known. The same tests run on Windows, where CNG makes the keys and cannot check Ed25519.

#include "package/signature_check.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "package/firmware_image.h"
#include "package/image_hash.h"
#include "support/image_signer.h"

namespace tovikdfu {
namespace {

using testing::BuildImage;
using testing::BuildSignedImage;
using testing::DigestOf;
using testing::ImageRecipe;
using testing::KeyHashOf;
using testing::TestKeyPair;
using testing::TlvEntry;

#ifdef _WIN32
// Only picks between a row's two verdicts in the table test below. The rows themselves are built
// on both systems, so a change to the table compiles and signs everywhere.
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// RSA key pairs take a while to make: each test run makes at most two of every kind, once.
const TestKeyPair& KeyOf(SignatureKind kind, int which = 0) {
  // The map owns the pairs until the program ends, and a later insertion moves none of them, so a
  // test can hold several returned references while further keys are being made.
  static std::map<std::pair<SignatureKind, int>, std::unique_ptr<TestKeyPair>> keys;
  // An unseen kind and number gets a null pointer here, which the next line fills. Numbers 0 and 1
  // of one kind are separate entries and so give two different keys.
  auto& key = keys[{kind, which}];
  if (!key) key = std::make_unique<TestKeyPair>(kind);
  return *key;
}

// A key that does not load fails the test but is still returned, so callers get a non-null pointer
// and the failure carries the key's own error text. Keys that are meant to fail must be
// constructed directly instead.
std::unique_ptr<SignatureKey> LoadKey(const std::string& pem) {
  auto key = std::make_unique<SignatureKey>(
      std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
  EXPECT_TRUE(key->Loaded()) << key->Error();
  return key;
}

// The public half makes the trip through PEM text, so the signature tests also depend on the PEM
// reading and not only on the check itself.
std::unique_ptr<SignatureKey> PublicKeyOf(const TestKeyPair& pair) {
  return LoadKey(pair.PublicPem());
}

// Header, body and protected area of the table's images, and the entries put behind them. An
// empty hash entry is filled in with the right hash by the image builder.
class ImageSketch {
 public:
  // The entry list stays empty in the stored recipe. With() puts entries into a copy, so one
  // sketch can serve many rows whose header, body and protected area are identical.
  explicit ImageSketch(std::uint32_t bodyBytes, std::vector<TlvEntry> protectedTlvs = {})
      : recipe_{.bodyBytes = bodyBytes, .protectedTlvs = std::move(protectedTlvs), .tlvs = {}} {}

  // Yields the bytes a signature is made over: the image is built without unprotected entries and
  // cut where their area would begin. Header, body and protected entries remain, so altering any
  // of them invalidates the hash, while entries added by With() do not.
  std::vector<std::uint8_t> Covered() const {
    auto image = BuildImage(recipe_);
    image.resize(testing::UnprotectedTlvOffset(recipe_));
    return image;
  }
  std::vector<std::uint8_t> Hash(HashAlgorithm algorithm) const {
    return DigestOf(Covered(), algorithm);
  }
  // The order of the entries is kept and matters to the check: a key hash names the signature that
  // comes behind it, so swapping the two gives another verdict.
  std::vector<std::uint8_t> With(std::vector<TlvEntry> tlvs) const {
    ImageRecipe recipe = recipe_;
    recipe.tlvs = std::move(tlvs);
    return BuildImage(recipe);
  }

 private:
  ImageRecipe recipe_;
};

// The missing value asks the builder for the right digest. A row that needs a wrong hash has to
// spell out its bytes, as the one with 32 bytes of 0x11 does.
const TlvEntry kSha256{0x10, {}};
const TlvEntry kSha384{0x11, {}};
const TlvEntry kSha512{0x12, {}};

// Works on its own copy and keeps the front of the value: 8 leaves the first 8 bytes of a key
// hash, and 255 takes one byte off a 256-byte RSA-2048 signature. A count above the present size
// would append zeros instead.
TlvEntry Truncated(TlvEntry entry, std::size_t bytes) {
  entry.value.resize(bytes);
  return entry;
}

// The verdict a row expects, and a part of its sentence.
struct Expected {
  SignatureRefusal refusal;
  // Looked for anywhere in the explanation, so it should hold the words that set this verdict
  // apart from others with the same refusal.
  const char* mentions;
};
const Expected kAccepted{SignatureRefusal::kNone, "verifies with the"};
// Where the verdict hangs on an Ed25519 signature, which CNG cannot check.
const Expected kNotCheckableOnWindows{SignatureRefusal::kUnsupported,
                                      "cannot be checked on Windows"};

// Each row pairs an image with the key a bootloader would have built in. Several rows fix the
// order of the checks: a P-256 image against a P-384 key gives kNoHash and not kKeyKind, because
// the SHA-384 hash is missed before the signature's kind is looked at. Where one key is named
// twice, the last signature decides: good then bad is refused, bad then good is accepted.
TEST(ImageSignature, VerdictsOfABootloaderBuiltForTheKey) {
  const TestKeyPair& rsa2048 = KeyOf(SignatureKind::kRsa2048Pss);
  const TestKeyPair& rsa3072 = KeyOf(SignatureKind::kRsa3072Pss);
  const TestKeyPair& p256 = KeyOf(SignatureKind::kEcdsaP256);
  // A second key of the same kind, so that a refusal must come from comparing keys or verifying
  // the signature and cannot come from the kind.
  const TestKeyPair& otherP256 = KeyOf(SignatureKind::kEcdsaP256, 1);
  const TestKeyPair& p384 = KeyOf(SignatureKind::kEcdsaP384);
  const TestKeyPair& ed = KeyOf(SignatureKind::kEd25519);

  const ImageSketch image(300);
  const auto sha256 = image.Hash(HashAlgorithm::kSha256);
  const auto sha384 = image.Hash(HashAlgorithm::kSha384);
  const auto sha512 = image.Hash(HashAlgorithm::kSha512);
  // The well-formed image that the damaged variants below start from. Each of them copies it and
  // alters one thing, so its verdict can be traced to that change.
  const auto signedP256 = image.With({kSha256, KeyHashOf(p256), p256.Sign(sha256)});
  // The entry that marks a pure signature sits in the protected area, so it is itself signed. Such
  // a signature is made over Covered() and not over the digest, which is why its row passes
  // pure.Covered() to Sign.
  const ImageSketch pure(300, {{0x25, {1}}});
  const ImageSketch changed(301);  // the image after signing, its hash made right again

  auto encrypted = signedP256;
  // Overwrites the header's flags after signing, which also makes the stored hash wrong. The row
  // still expects kEncrypted and not kHashMismatch, so the flag has to be judged before the hash.
  testing::PutLe32(encrypted, 16, 0x08);
  auto bodyPastEnd = signedP256;
  // The header's image size becomes 65536 where the body has 300 bytes, so the place where the
  // entries should start lies beyond the end of the file.
  testing::PutLe32(bodyPastEnd, 12, 0x10000);
  auto cutShort = signedP256;
  // The sum is 352, the byte the row's sentence names. The 20 bytes behind header and body cannot
  // hold a 32-byte SHA-256 value.
  cutShort.resize(32 + 300 + 20);  // too short for a hash: the image check takes it as it is

  const struct {
    const char* name;
    std::vector<std::uint8_t> image;
    const TestKeyPair& key;
    Expected expected;
    // Set just for rows whose outcome needs an Ed25519 signature to be verified; the others expect
    // the same verdict on both systems.
    std::optional<Expected> onWindows{};
  } rows[] = {
      {"RSA-2048 PSS", image.With({kSha256, KeyHashOf(rsa2048), rsa2048.Sign(sha256)}), rsa2048,
       kAccepted},
      {"RSA-3072 PSS", image.With({kSha256, KeyHashOf(rsa3072), rsa3072.Sign(sha256)}), rsa3072,
       kAccepted},
      {"ECDSA P-256", signedP256, p256, kAccepted},
      {"ECDSA P-384 over SHA-384",
       image.With({kSha384, KeyHashOf(p384, HashAlgorithm::kSha384), p384.Sign(sha384)}), p384,
       kAccepted},
      {"Ed25519 over SHA-256", image.With({kSha256, KeyHashOf(ed), ed.Sign(sha256)}), ed, kAccepted,
       kNotCheckableOnWindows},
      {"Ed25519 over SHA-512",
       image.With({kSha512, KeyHashOf(ed, HashAlgorithm::kSha512), ed.Sign(sha512)}), ed, kAccepted,
       kNotCheckableOnWindows},
      {"the key itself in place of its hash",
       image.With({kSha256, {0x02, p256.BuiltInKey()}, p256.Sign(sha256)}), p256, kAccepted},
      {"a key hash cut to its first bytes, which is all a bootloader compares",
       image.With({kSha256, Truncated(KeyHashOf(p256), 8), p256.Sign(sha256)}), p256, kAccepted},
      {"unsigned",
       image.With({kSha256}),
       p256,
       {SignatureRefusal::kNoSignature, "no signature, only its SHA-256 hash"}},
      {"encrypted", encrypted, p256, {SignatureRefusal::kEncrypted, "plaintext"}},
      {"wrong key of the same kind",
       signedP256,
       otherP256,
       {SignatureRefusal::kOtherKey, "signed for another key"}},
      {"another key's signature under this key's hash",
       image.With({kSha256, KeyHashOf(otherP256), p256.Sign(sha256)}),
       otherP256,
       {SignatureRefusal::kBadSignature, "does not verify"}},
      {"changed and re-hashed after signing",
       changed.With({kSha256, KeyHashOf(p256), p256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kBadSignature, "does not verify"}},
      {"key of another kind",
       signedP256,
       rsa2048,
       {SignatureRefusal::kKeyKind, "signed with ECDSA P-256, which the RSA-2048 key cannot"}},
      {"P-256 image, P-384 key",
       signedP256,
       p384,
       {SignatureRefusal::kNoHash, "no SHA-384 hash, which a bootloader with the ECDSA P-384"}},

      {"Ed25519 signed with imgtool sign --pure",
       pure.With({kSha256, KeyHashOf(ed), ed.Sign(pure.Covered())}), ed, kAccepted,
       kNotCheckableOnWindows},
      {"a pure Ed25519 signature without the pure entry",
       image.With({kSha256, KeyHashOf(ed), ed.Sign(image.Covered())}),
       ed,
       {SignatureRefusal::kBadSignature, "does not verify"},
       kNotCheckableOnWindows},
      {"a good pair, then the same key hash with another key's signature",
       image.With(
           {kSha256, KeyHashOf(p256), p256.Sign(sha256), KeyHashOf(p256), otherP256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kBadSignature, "the last of its 2 signatures"}},
      {"a bad pair, then a good one",
       image.With(
           {kSha256, KeyHashOf(p256), otherP256.Sign(sha256), KeyHashOf(p256), p256.Sign(sha256)}),
       p256, kAccepted},
      {"a signature without a key hash",
       image.With({kSha256, p256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kUnnamedSignature, "no key hash in front of it"}},
      {"the key hash behind the signature",
       image.With({kSha256, p256.Sign(sha256), KeyHashOf(p256)}),
       p256,
       {SignatureRefusal::kUnnamedSignature, "no key hash in front of it"}},
      {"a second SHA-256 entry that does not match",
       image.With({kSha256,
                   KeyHashOf(p256),
                   p256.Sign(sha256),
                   {0x10, std::vector<std::uint8_t>(32, 0x11)}}),
       p256,
       {SignatureRefusal::kHashMismatch, "SHA-256 hash entry number 2 does not match"}},
      {"a key hash over the RSA key's SubjectPublicKeyInfo",
       image.With({kSha256,
                   {0x01, DigestOf(rsa2048.SubjectPublicKeyInfo(), HashAlgorithm::kSha256)},
                   rsa2048.Sign(sha256)}),
       rsa2048,
       {SignatureRefusal::kOtherKey, "as a bootloader has it built in (its PKCS#1"}},
      {"a key hash over the bare EC point",
       image.With(
           {kSha256, {0x01, DigestOf(p256.BareKey(), HashAlgorithm::kSha256)}, p256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kOtherKey, "(its SubjectPublicKeyInfo DER)"}},
      {"a public-key entry holding another key",
       image.With({kSha256, {0x02, otherP256.BuiltInKey()}, p256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kOtherKey, "public-key entry holds another ECDSA P-256 key"}},
      {"RSA-PSS over a SHA-384 hash",
       image.With({kSha384, KeyHashOf(rsa2048), rsa2048.Sign(sha384)}),
       rsa2048,
       {SignatureRefusal::kNoHash, "no SHA-256 hash, which a bootloader with the RSA-2048 key"}},
      {"a P-384 image that also carries a SHA-256 entry",
       image.With({kSha256, kSha384, KeyHashOf(p384, HashAlgorithm::kSha384), p384.Sign(sha384)}),
       p384, kAccepted},
      {"TLV area cut short",
       cutShort,
       p256,
       {SignatureRefusal::kNoTlvArea, "no hash and no signature: it ends at byte 352"}},
      {"a header whose image size runs past the file",
       bodyPastEnd,
       p256,
       {SignatureRefusal::kNoTlvArea, "no hash and no signature: its header puts"}},

      {"a key hash longer than the hash",
       image.With({kSha256, {0x01, std::vector<std::uint8_t>(33, 0)}, p256.Sign(sha256)}),
       p256,
       {SignatureRefusal::kDamagedEntry, "33 bytes, longer than the SHA-256 digest"}},
      {"an RSA signature a byte short",
       image.With({kSha256, KeyHashOf(rsa2048), Truncated(rsa2048.Sign(sha256), 255)}),
       rsa2048,
       {SignatureRefusal::kDamagedEntry, "255 bytes, a length a bootloader does not read"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto key = PublicKeyOf(row.key);
    // Both choices are members of the row, so the reference stays valid for the whole pass of the
    // loop.
    const Expected& expected = kOnWindows && row.onWindows ? *row.onWindows : row.expected;
    const SignatureVerdict verdict = CheckImageSignature(row.image, *key);
    // Made before the comparisons so that a wrong refusal is reported together with the sentence
    // explaining it. The explanation needs the same image and key that gave the verdict.
    const std::string sentence = ExplainSignatureVerdict(verdict, row.image, *key);
    EXPECT_EQ(verdict.refusal, expected.refusal) << sentence;
    EXPECT_NE(sentence.find(expected.mentions), std::string::npos) << sentence;
  }
}

// Older signing tools wrote a P-256 signature's DER padded with zeros to a fixed length; MCUboot
// reads the DER and never looks behind it.
TEST(ImageSignature, PaddedEcdsaSignatureIsReadUpToItsDerEnd) {
  const TestKeyPair& signer = KeyOf(SignatureKind::kEcdsaP256);
  const ImageSketch image(300);
  const TlvEntry signature = signer.Sign(image.Hash(HashAlgorithm::kSha256));
  const auto key = PublicKeyOf(signer);
  // Zeros alone would also pass with a reader that merely strips them from the end; 0xFF shows
  // that the bytes behind the DER are not looked at.
  for (const std::uint8_t padding : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    TlvEntry padded = signature;
    // A P-256 signature in DER takes at most 72 bytes: two integers of up to 33 bytes with 2 bytes
    // of tag and length each, and 2 more for the sequence. A size of 74 therefore adds padding
    // whatever the random signature's length, and never cuts it.
    padded.value.resize(74, padding);
    const auto signedImage = image.With({kSha256, KeyHashOf(signer), padded});
    EXPECT_EQ(CheckImageSignature(signedImage, *key).refusal, SignatureRefusal::kNone)
        << "padding " << int{padding};
  }
}

// Encryption is recognised in two separate places, the image check and the signature check, and
// both have to give it as the reason and not some damage that follows from it.
TEST(ImageSignature, EncryptedImagesAreRefusedWithTheirOwnReason) {
  const TestKeyPair& signer = KeyOf(SignatureKind::kEcdsaP256);
  // The AES-128 and the AES-256 flag, each alone, since either one is enough to refuse the image.
  for (const std::uint32_t flag : {0x04u, 0x08u}) {
    auto image = BuildSignedImage({}, signer);
    // The image is not hashed or signed again, so a check that came to the hash first would report
    // a mismatch here.
    testing::PutLe32(image, 16, flag);
    FirmwareImage firmware;
    PackageRefusal refusal{};
    EXPECT_EQ(CheckImage(image, firmware, refusal), 0);
    EXPECT_EQ(refusal, PackageRefusal::kEncrypted) << DescribeRefusal(refusal);
    EXPECT_EQ(CheckImageSignature(image, *PublicKeyOf(signer)).refusal,
              SignatureRefusal::kEncrypted);
  }
}

// Any P-521 key will do, and wine's CNG cannot make one.
constexpr char kP521PublicKey[] = R"(-----BEGIN PUBLIC KEY-----
MIGbMBAGByqGSM49AgEGBSuBBAAjA4GGAAQBNyf3MXfOA0cD9LSWvCmxy7cvYq8J
hnlECyA/I9wTDrTcrrIaGK5Uk8qJv7eZMPv1BCZDisoJ1mNHmDFFwbO0MRAB0/Hb
aOoc+cK7bt2vE5U6YUhDuZRMW+ZfJjHB2BmSZMFzsCVu9JixjMOY7ZXbHD3MChz3
/E+k5jxMo9yzeJxHh+k=
-----END PUBLIC KEY-----
)";

// Two groups with different outcomes: text that gives no key at all, where the error must say why,
// and sound public keys of an unsupported kind, which load and are refused only when an image is
// checked.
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
    // Constructed directly because LoadKey would count the expected failure to load as a test
    // failure.
    const SignatureKey key(
        std::span(reinterpret_cast<const std::uint8_t*>(c.pem.data()), c.pem.size()));
    EXPECT_FALSE(key.Loaded()) << c.name;
    EXPECT_NE(key.Error().find(c.error), std::string::npos) << c.name << ": " << key.Error();
  }

  // Keys that load but are of no kind a bootloader checks: every image is refused for that.
  const auto image = BuildSignedImage({}, KeyOf(SignatureKind::kRsa3072Pss));
  const struct {
    std::string pem;
    const char* description;
  } otherKinds[] = {
      {testing::RsaPublicPem(1024), "RSA-1024"},
      {kP521PublicKey, "EC secp521r1"},
  };
  for (const auto& c : otherKinds) {
    const auto key = LoadKey(c.pem);
    // Loaded() alone does not make a key usable: kNone is how a sound key of an unsupported kind
    // shows itself, while its description still names what it is.
    EXPECT_EQ(key->Kind(), SignatureKind::kNone);
    EXPECT_EQ(key->Description(), c.description);
    const SignatureVerdict verdict = CheckImageSignature(image, *key);
    // The image carries a proper RSA-3072 signature, so the refusal is about the key. It also has
    // to win over a missing hash or a signature of another kind.
    EXPECT_EQ(verdict.refusal, SignatureRefusal::kKeyKind) << c.description;
    EXPECT_NE(ExplainSignatureVerdict(verdict, image, *key).find("of no kind MCUboot checks"),
              std::string::npos);
  }
}

// The key's built-in form is what key hashes are taken over and public-key entries hold; read
// back from there, it is the same key.
TEST(SignatureKey, ReadsTheKindAndTheBuiltInForm) {
  for (const SignatureKind kind :
       {SignatureKind::kRsa2048Pss, SignatureKind::kRsa3072Pss, SignatureKind::kEcdsaP256,
        SignatureKind::kEcdsaP384, SignatureKind::kEd25519}) {
    SCOPED_TRACE(SignatureKindName(kind));
    const TestKeyPair& pair = KeyOf(kind);
    const auto key = PublicKeyOf(pair);
    EXPECT_EQ(key->Kind(), kind);
    EXPECT_EQ(key->BuiltInKey(), pair.BuiltInKey());
    // The tag selects the constructor that takes the built-in bytes in place of PEM text. Feeding
    // it the pair's own form closes the circle from PEM to built-in form and back.
    const SignatureKey builtIn(SignatureKey::BuiltIn{}, pair.BuiltInKey());
    // The comparisons below mean nothing for a key that was not read, so a failure ends the whole
    // test, including the kinds still to come.
    ASSERT_TRUE(builtIn.Loaded()) << builtIn.Error();
    EXPECT_EQ(builtIn.Kind(), kind);
    EXPECT_EQ(builtIn.Description(), key->Description());
    EXPECT_EQ(builtIn.BuiltInKey(), pair.BuiltInKey());
  }
  // Starts like a DER sequence, but the length byte 0x30 announces 48 bytes where only 38 follow,
  // so the reader must compare lengths and not just the first tag.
  const std::vector<std::uint8_t> notAKey(40, 0x30);
  EXPECT_FALSE(SignatureKey(SignatureKey::BuiltIn{}, notAKey).Loaded());
}

// What the sample images say about themselves; with a key of their kind that is not theirs,
// the key hash they carry refuses it.
TEST(ImageSignature, SampleImagesAndAnUnrelatedKey) {
  const struct {
    const char* file;
    // The kind of the first signature entry, with kNone for a sample that carries no signature.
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
    // The entries are only worth counting when the areas were read without a fault, so the test
    // stops here otherwise.
    ASSERT_EQ(found.tlvFault, TlvAreasFault::kNone);
    std::vector<SignatureKind> kinds;
    std::size_t keyHashes = 0;
    for (const ImageTlv& entry : found.tlvs) {
      // Hashes, key hashes and other entries give kNone and are passed over, so the list holds
      // signatures alone, in file order.
      if (SignatureKindOf(entry) != SignatureKind::kNone) kinds.push_back(SignatureKindOf(entry));
      if (entry.type == 0x01) {
        ++keyHashes;
        EXPECT_EQ(entry.value.size(), 32u);
      }
    }
    // The test for an empty list has to come first, because front() on an empty vector is
    // undefined.
    EXPECT_EQ(kinds.empty() ? SignatureKind::kNone : kinds.front(), sample.kind);
    EXPECT_EQ(found.protectedTlvs, sample.protectedTlvs);
    EXPECT_EQ(keyHashes, sample.keyHashes);
    EXPECT_EQ(ImageFlagNames(found.flags), sample.flags);

    // A signed sample gets a key of its own kind, so the kind check passes and the key hash has to
    // refuse it. For the unsigned one the choice of kind is free.
    const SignatureKind unrelatedKind =
        sample.kind == SignatureKind::kNone ? SignatureKind::kEd25519 : sample.kind;
    // The Ed25519 sample needs no separate verdict for Windows: its key hash already rules the key
    // out before any signature would be verified.
    EXPECT_EQ(CheckImageSignature(image, *PublicKeyOf(KeyOf(unrelatedKind))).refusal,
              sample.kind == SignatureKind::kNone ? SignatureRefusal::kNoSignature
                                                  : SignatureRefusal::kOtherKey);
  }
}

// Names come out from the lowest bit to the highest: 0x111 is 0x1, 0x10 and 0x100 and gives three
// names in that order. Bits without a name are not dropped or lumped together: 0x80001001 gives
// the name of 0x1, then 0x1000 and 0x80000000 as separate hex texts.
TEST(ImageFlags, NamesAndUnnamedBits) {
  const struct {
    std::uint32_t flags;
    std::vector<std::string> names;
  } cases[] = {
      {0, {}},
      {0x20, {"RAM-load"}},
      {0x0C, {"encrypted (AES-128)", "encrypted (AES-256)"}},
      {0x111, {"position-independent", "non-bootable", "ROM-fixed"}},
      {0xE00, {"compressed (LZMA1)", "compressed (LZMA2)", "compressed (ARM Thumb filter)"}},
      {0x80001001, {"position-independent", "0x1000", "0x80000000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageFlagNames(c.flags), c.names) << c.flags;
}

}  // namespace
}  // namespace tovikdfu
