// pack --key and inspect --key: images signed at test time with fresh keys, packed only when
// their signature verifies, and the packed tool checked again by whoever receives it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/pack_command.h"
#include "cli/package_info_command.h"
#include "support/command_output.h"
#include "support/image_signer.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;
using testing::BuildImage;
using testing::BuildSignedImage;
using testing::ImageRecipe;
using testing::TestKeyPair;

// Gives each test a directory of its own with a tool of 2000 plain bytes, which is enough because
// no test here runs it. Images and key files are written beside it as a test needs them.
class KeyOptionTest : public ::testing::Test {
 protected:
  fs::path dir_ =
      fs::path(::testing::TempDir()) / ("tovikdfu-key-option-" + std::to_string(::getpid()));
  fs::path tool_ = dir_ / "tool";

  void SetUp() override {
    fs::create_directories(dir_);
    std::ofstream(tool_, std::ios::binary) << std::string(2000, '\x90');
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file of the same name, so tests can reuse "image.bin" from one case to the next.
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  fs::path PublicKeyFile(const std::string& name, const TestKeyPair& pair) const {
    pair.WritePublicPem(dir_ / name);
    return dir_ / name;
  }

  using Outcome = testing::CommandOutput;
  // An empty key path packs without checking the signature, which the tests use to get a packed
  // file whatever key the image was signed with.
  Outcome Pack(const fs::path& image, const fs::path& key, const fs::path& out) const {
    PackRequest request;
    request.tool = tool_;
    request.image = image;
    request.out = out;
    request.key = key;
    return testing::RunCommand(
        [&](auto& stdout_, auto& stderr_) { return RunPack(request, stdout_, stderr_); });
  }
  static Outcome Inspect(const fs::path& file, bool json, const fs::path& key) {
    return testing::RunCommand(
        [&](auto& out, auto& err) { return RunInspect(file, json, key, out, err); });
  }
};

TEST_F(KeyOptionTest, PackAndInspectRefuseWhatDoesNotVerify) {
  const TestKeyPair rsa(SignatureKind::kRsa2048Pss);
  const TestKeyPair otherRsa(SignatureKind::kRsa2048Pss);
  const TestKeyPair p384(SignatureKind::kEcdsaP384);
  const ImageRecipe recipe{.bodyBytes = 200};
  const auto signedImage = BuildSignedImage(recipe, rsa);
  auto damaged = signedImage;
  // Flips one bit ten bytes from the end, inside the signature. The image hash and the key hash
  // stay right, so only the signature check itself can refuse this image.
  damaged[damaged.size() - 10] ^= 0x01;
  auto encrypted = signedImage;
  // Offset 16 of the MCUboot header holds the flags, and 0x04 marks the image as encrypted. The
  // header is covered by the image hash, which is not renewed here, yet the message must speak of
  // the encryption.
  testing::PutLe32(encrypted, 16, 0x04);

  const fs::path rsaKey = PublicKeyFile("rsa.pem", rsa);
  // The rows part a key that does not match from a signature that does not verify. In the row with
  // another key's signature the key hash is that of rsa while otherRsa signed, so matching the
  // hash alone must not be enough.
  const struct {
    const char* name;
    std::vector<std::uint8_t> image;
    fs::path key;
    int status;
    const char* mentions;
  } cases[] = {
      {"right key", signedImage, rsaKey, kExitSuccess, "verifies with the RSA-2048 key"},
      {"wrong key of the same kind", signedImage, PublicKeyFile("other.pem", otherRsa),
       kExitRefused, "signed for another key"},
      {"key of another kind", signedImage, PublicKeyFile("p384.pem", p384), kExitRefused,
       "another kind"},
      {"damaged signature", damaged, rsaKey, kExitRefused, "does not verify"},
      {"missing signature", BuildImage(recipe), rsaKey, kExitRefused, "no signature"},
      {"another key's signature under this key's hash", BuildSignedImage(recipe, otherRsa, &rsa),
       rsaKey, kExitRefused, "does not verify"},
      {"encrypted", encrypted, rsaKey, kExitRefused, "encrypted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "packed";
    const Outcome packed = Pack(Write("image.bin", c.image), c.key, out);
    EXPECT_EQ(packed.status, c.status) << packed.err;
    EXPECT_NE((packed.out + packed.err).find(c.mentions), std::string::npos)
        << packed.out << packed.err;
    // The output exists exactly when packing succeeded. This holds from row to row only because a
    // successful row removes its file at the end.
    EXPECT_EQ(fs::exists(out), c.status == kExitSuccess);
    if (c.status != kExitSuccess) continue;

    // The receiver's second look: the same key passes, a foreign one does not.
    const Outcome verified = Inspect(out, false, c.key);
    EXPECT_EQ(verified.status, kExitSuccess) << verified.err;
    EXPECT_NE(verified.out.find("Signature check     verified\n"), std::string::npos)
        << verified.out;
    // The file other.pem was written by PublicKeyFile while the table above was built.
    const Outcome foreign = Inspect(out, true, dir_ / "other.pem");
    EXPECT_EQ(foreign.status, kExitRefused);
    EXPECT_NE(foreign.err.find("signature refused"), std::string::npos) << foreign.err;
    // A refused signature still leaves the whole JSON report on stdout, with the verdict and its
    // reason inside; only the status and stderr mark the refusal.
    const auto json = nlohmann::json::parse(foreign.out);
    EXPECT_EQ(json["signature_check"]["verified"], false);
    EXPECT_NE(
        json["signature_check"]["reason"].get<std::string>().find("signed for another key"),
        std::string::npos);
    fs::remove(out);
  }
}

TEST_F(KeyOptionTest, KeyFilesThatCannotBeUsed) {
  const TestKeyPair ed(SignatureKind::kEd25519);
  const fs::path image = Write("image.bin", BuildSignedImage({}, ed));
  std::ofstream(dir_ / "private.pem") << ed.PrivatePem();
  std::ofstream(dir_ / "text.pem") << "not a key";
  // A key file that cannot be read is a failure, while one that is read but holds the wrong thing
  // is a usage error.
  const struct {
    fs::path key;
    int status;
    const char* mentions;
  } cases[] = {
      {dir_ / "absent.pem", kExitFailed, "cannot read --key"},
      {dir_ / "private.pem", kExitUsage, "private key"},
      {dir_ / "text.pem", kExitUsage, "not a PEM public key"},
  };
  const fs::path out = dir_ / "packed";
  // Packing without a key comes first, so that Inspect has a good file and each error below can
  // only come from the key.
  ASSERT_EQ(Pack(image, {}, out).status, kExitSuccess);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.filename().string());
    const Outcome packed = Pack(image, c.key, dir_ / "not-written");
    EXPECT_EQ(packed.status, c.status);
    EXPECT_NE(packed.err.find(c.mentions), std::string::npos) << packed.err;
    EXPECT_FALSE(fs::exists(dir_ / "not-written"));
    const Outcome inspected = Inspect(out, false, c.key);
    EXPECT_EQ(inspected.status, c.status);
    EXPECT_NE(inspected.err.find(c.mentions), std::string::npos) << inspected.err;
    // Unlike a signature that does not verify, an unusable key file stops Inspect before it prints
    // any report.
    EXPECT_TRUE(inspected.out.empty());
  }
}

// An image that carries its signing key itself (imgtool --public-key-format full) shows the key's
// kind where a key hash would be, and is checked with that key.
TEST_F(KeyOptionTest, InspectShowsThePublicKeyAnImageCarries) {
  const TestKeyPair p256(SignatureKind::kEcdsaP256);
  const fs::path key = PublicKeyFile("p256.pem", p256);
  // Takes the last 32 bytes as the SHA-256 digest. This works only while the digest is the final
  // entry of the image, so the recipe passed in must not add entries of its own.
  const auto hash = [](const std::vector<std::uint8_t>& image) {
    return std::vector<std::uint8_t>(image.end() - 32, image.end());
  };
  const ImageRecipe recipe{.bodyBytes = 200};
  // The signature is made from an image without the extra entries and stays valid once they are
  // added, because the MCUboot hash covers the header, the body and the protected TLVs but not
  // these.
  const auto signature = p256.Sign(hash(BuildImage(recipe)));
  const struct {
    const char* name;
    std::vector<std::uint8_t> entry;
    const char* shown;
    int status;
  } cases[] = {
      {"the signing key", p256.BuiltInKey(), "ECDSA P-256", kExitSuccess},
      {"bytes that are no key", {1, 2, 3, 4, 5}, "unreadable (5 bytes)", kExitRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRecipe carrying = recipe;
    // Type 0x02 is the MCUboot entry for a full public key. It goes in ahead of the signature that
    // it belongs to.
    carrying.tlvs.push_back({0x02, c.entry});
    carrying.tlvs.push_back(signature);
    const fs::path out = dir_ / "packed";
    // Without a key even the five bytes that are no key are packed; the refusal comes only when
    // Inspect is asked to check the signature.
    ASSERT_EQ(Pack(Write("image.bin", BuildImage(carrying)), {}, out).status, kExitSuccess);
    const Outcome text = Inspect(out, false, key);
    EXPECT_EQ(text.status, c.status) << text.err;
    EXPECT_NE(text.out.find("Public key          " + std::string(c.shown) + "\n"),
              std::string::npos)
        << text.out;
    const auto json = nlohmann::json::parse(Inspect(out, true, {}).out);
    // JSON shows the same text as the "Public key" line, for example "unreadable (5 bytes)", and
    // the list of key hashes stays empty as the image carries none.
    EXPECT_EQ(json["public_keys"], nlohmann::json::array({c.shown}));
    EXPECT_TRUE(json["key_hashes"].empty());
    fs::remove(out);
  }
}

// The samples' keys are not given: each packs without --key, and a fresh key of its kind is
// refused by the key hash it carries; the unsigned one has no signature at all.
TEST_F(KeyOptionTest, SampleImagesWithAnUnrelatedKey) {
  const struct {
    const char* file;
    SignatureKind kind;
    const char* mentions;
  } samples[] = {
      {"ed25519.bin", SignatureKind::kEd25519, "signed for another key"},
      {"ecdsa-p256-padded.bin", SignatureKind::kEcdsaP256, "signed for another key"},
      {"protected-tlv-padded.bin", SignatureKind::kEcdsaP256, "signed for another key"},
      {"ramload-sha256-only.bin", SignatureKind::kEd25519, "no signature"},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    const fs::path image = testing::SampleImage(sample.file);
    // A new pair is generated for each sample and overwrites unrelated.pem, so the key is of the
    // sample's kind but never the one that signed it.
    const fs::path key = PublicKeyFile("unrelated.pem", TestKeyPair(sample.kind));
    const Outcome refused = Pack(image, key, dir_ / "packed");
    EXPECT_EQ(refused.status, kExitRefused);
    EXPECT_NE(refused.err.find(sample.mentions), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "packed"));

    // The same image now packs without a key, which shows that the refusal above was due to the
    // key and not to the image.
    ASSERT_EQ(Pack(image, {}, dir_ / "packed").status, kExitSuccess);
    const Outcome text = Inspect(dir_ / "packed", false, {});
    const auto json = nlohmann::json::parse(Inspect(dir_ / "packed", true, {}).out);
    // Each hash in the JSON must also stand on a line of the text report. For a sample without key
    // hashes the loop has nothing to check.
    for (const auto& keyHash : json["key_hashes"]) {
      EXPECT_NE(text.out.find("Key hash            " + keyHash.get<std::string>() + "\n"),
                std::string::npos)
          << text.out;
    }
    // A tool packed without a key is still checked when the receiver gives one, and is refused for
    // the unrelated key.
    EXPECT_EQ(Inspect(dir_ / "packed", false, key).status, kExitRefused);
    // The next sample expects its refused pack to leave no file at this path.
    fs::remove(dir_ / "packed");
  }
}

}  // namespace
}  // namespace tovikdfu::cli
