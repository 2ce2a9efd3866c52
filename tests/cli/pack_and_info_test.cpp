/*
 * Packs sample and generated MCUboot images into a dummy tool, reads the results back, and checks
 * the status and message of whatever is refused. Request fills in the tool, the image and the
 * output path, a test changes the fields it cares about, Pack runs the command, and Inspect reads
 * the packed file as JSON or text. Request names the same output path each time, so whether a file
 * exists there depends on the earlier packs of the same test. Number parsing is tested on its own,
 * without files.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/package_info_command.h"
#include "cli/number_text.h"
#include "cli/pack_command.h"
#include "support/command_output.h"
#include "support/file_rewritten_in_place.h"
#include "support/image_builder.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

TEST(ParseNumber, DecimalAndHex) {
  // The whole text must be a number, so "12ab" gives nothing rather than 12, and signs and leading
  // spaces are refused. The last value is above 18446744073709551615, the largest 64-bit one, and
  // must be refused instead of wrapping round.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"0", 0},           {"256", 256},  {"0x046D", 0x046D}, {"0XC077", 0xC077},
      {"0xffffffff", 0xFFFFFFFF},        {"", std::nullopt}, {"0x", std::nullopt},
      {"-1", std::nullopt}, {"+1", std::nullopt},            {" 1", std::nullopt},
      {"12ab", std::nullopt}, {"0x1g", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumber(text), value) << text;
}

class PackTest : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the path, so TearDown has to clear it for the next one.
  fs::path dir_ = fs::path(::testing::TempDir()) / ("tovikdfu-pack-" + std::to_string(::getpid()));
  fs::path tool_ = dir_ / "tool";

  void SetUp() override {
    fs::create_directories(dir_);
    std::ofstream(tool_, std::ios::binary) << std::string(3000, '\x90');
    // This is mode 0741, which a newly created file would not get by default, so the permission
    // check after packing can tell a copied mode from an ordinary one.
    fs::permissions(tool_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Fields not set here keep the defaults of PackRequest, which DefaultsAndTextOutput relies on.
  PackRequest Request(const std::string& image) const {
    PackRequest request;
    request.tool = tool_;
    request.image = testing::SampleImage(image);
    request.out = dir_ / "packed";
    return request;
  }

  using Outcome = testing::CommandOutput;
  static Outcome Pack(const PackRequest& request) {
    return testing::RunCommand([&](auto& out, auto& err) { return RunPack(request, out, err); });
  }
  static Outcome Inspect(const fs::path& file, bool json) {
    return testing::RunCommand(
        [&](auto& out, auto& err) { return RunInspect(file, json, {}, out, err); });
  }
};

TEST_F(PackTest, SampleImagesRoundTripThroughInspect) {
  struct Expected {
    const char* file;
    int bytes;
    const char* crc;
    const char* sizeText;
    std::uint32_t loadAddress;
    std::vector<std::string> signatures;
    std::size_t keyHashes;
    bool protectedTlvs;
    std::uint32_t flags;
    std::vector<std::string> flagNames;
  };
  // The size text is bytes divided by 1024, to three decimals without trailing zeros: 1200 / 1024
  // = 1.171875 gives "1.172KB", and 20480 / 1024 gives "20KB". The samples also cover an image
  // with protected TLVs and one with a load address, a flag and no signature.
  const Expected samples[] = {
      {"ed25519.bin", 1200, "0x4410530E", "1.172KB", 0, {"Ed25519"}, 1, false, 0, {}},
      {"rsa3072.bin", 1520, "0xD3BB691F", "1.484KB", 0, {"RSA-3072 PSS"}, 1, false, 0, {}},
      {"ecdsa-p256-padded.bin", 20480, "0x417581AB", "20KB", 0, {"ECDSA P-256"}, 1, false, 0, {}},
      {"protected-tlv-padded.bin", 524288, "0x8A154EBD", "512KB", 0, {"ECDSA P-256"}, 1, true, 0,
       {}},
      {"ramload-sha256-only.bin", 132472, "0x77AD824C", "129.367KB", 0x20240000, {}, 0, false,
       0x20, {"RAM-load"}},
  };
  for (const Expected& sample : samples) {
    SCOPED_TRACE(sample.file);
    PackRequest request = Request(sample.file);
    request.caption = "升级 tool";
    // The numbers mix both notations on purpose of the checks below: "4660" comes back as 4660,
    // and "0x1000" as 4096.
    request.vendorId = "0x1915";
    request.productId = "4660";
    request.language = "en";
    request.bufferSize = "0x1000";
    request.minInterval = "5";
    request.filter = "&mi_00";
    const Outcome packed = Pack(request);
    ASSERT_EQ(packed.status, kExitSuccess) << packed.err;
    EXPECT_EQ(fs::status(request.out).permissions(), fs::status(tool_).permissions());
    // A finished pack leaves no packed.part beside its result.
    EXPECT_FALSE(fs::exists(dir_ / "packed.part"));

    const Outcome shown = Inspect(request.out, true);
    ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
    const auto json = nlohmann::json::parse(shown.out);
    EXPECT_EQ(json["caption"], "升级 tool");
    EXPECT_EQ(json["vendor_id"], 0x1915);
    EXPECT_EQ(json["product_id"], 4660);
    EXPECT_EQ(json["language"], "en");
    EXPECT_EQ(json["device_buffer_size"], 4096);
    EXPECT_EQ(json["minimum_interval"], 5);
    EXPECT_EQ(json["filter"], "&mi_00");
    EXPECT_EQ(json["load_address"], sample.loadAddress);
    EXPECT_EQ(json["code_size"], sample.bytes);
    EXPECT_EQ(json["code_size_text"], sample.sizeText);
    EXPECT_EQ(json["code_crc32"], sample.crc);
    EXPECT_EQ(json["digest"], "sha256");
    EXPECT_EQ(json["signatures"], sample.signatures);
    EXPECT_EQ(json["key_hashes"].size(), sample.keyHashes);
    for (const auto& keyHash : json["key_hashes"]) {
      // A key hash is shown as 64 lowercase hex digits, which is 32 bytes; a capital letter would
      // fail here.
      EXPECT_EQ(keyHash.get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(keyHash.get<std::string>().size(), 64u);
    }
    EXPECT_TRUE(json["public_keys"].empty());
    EXPECT_EQ(json["protected_tlvs"], sample.protectedTlvs);
    EXPECT_EQ(json["flags"], sample.flags);
    EXPECT_EQ(json["flag_names"], sample.flagNames);
    // No key was passed to Inspect, so the report must not contain any verdict on the signature.
    EXPECT_FALSE(json.contains("signature_check"));
    // The checks above name 18 of the 19 fields. Adding or dropping a field in the JSON report
    // fails here until the count is changed too.
    EXPECT_EQ(json.size(), 19u);
  }
}

TEST_F(PackTest, DefaultsAndTextOutput) {
  const PackRequest request = Request("ed25519.bin");
  ASSERT_EQ(Pack(request).status, kExitSuccess);
  const Outcome shown = Inspect(request.out, false);
  ASSERT_EQ(shown.status, kExitSuccess);
  // Each entry is searched for with its line end, so the value must close the line, and the column
  // spacing is part of what is compared.
  for (const char* line :
       {"Vendor id           0x046D\n", "Product id          0xC077\n", "Language            zh\n",
        "Device buffer size  256 bytes\n", "Minimum interval    0 ms\n",
        "Filter              &MI_02\n", "Version             0x0100000000000000\n",
        "Code size           1.172KB (1200 bytes)\n", "Code CRC-32         0x4410530E\n",
        "Signature           Ed25519\n", "Protected TLVs      no\n",
        "Flags               0x00000000 (none)\n"}) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "in:\n" << shown.out;
  }
}

TEST_F(PackTest, RefusalsSayWhatToChange) {
  struct Case {
    // A pointer to member lets each row name the one text field it spoils; the rest of the request
    // stays valid, so the refusal can only come from that field.
    std::string PackRequest::*field;
    std::string value;
    const char* mentions;
  };
  // Several values sit just past a limit: 65536 and 0x10000 are the same number, one more than 16
  // bits hold, and 0x100000000 is one more than 32 bits hold. "c077" fails because hex digits need
  // the 0x prefix.
  const std::vector<Case> cases = {
      {&PackRequest::caption, std::string(129, 'c'), "--caption"},
      {&PackRequest::bufferSize, "0", "--buffer-size"},
      {&PackRequest::bufferSize, "65536", "--buffer-size"},
      {&PackRequest::minInterval, "0x10000", "--min-interval"},
      {&PackRequest::vendorId, "0x100000000", "--vid"},
      {&PackRequest::productId, "c077", "--pid"},
      {&PackRequest::filter, std::string(64, 'f'), "--filter"},
      {&PackRequest::language, "de", "--language"},
  };
  for (const Case& c : cases) {
    PackRequest request = Request("ed25519.bin");
    request.*c.field = c.value;
    const Outcome outcome = Pack(request);
    EXPECT_EQ(outcome.status, kExitRefused) << c.mentions << " " << c.value;
    EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << outcome.err;
    // This also relies on no earlier row having succeeded, since all of them use the same output
    // path.
    EXPECT_FALSE(fs::exists(request.out)) << c.mentions;
  }

  const std::vector<std::pair<std::string, std::string>> images = {
      {"rsa3072-bad-hash.bin", "not an acceptable MCUboot image"},
      {"README.md", "MCUboot magic"},
  };
  for (const auto& [image, mentions] : images) {
    const Outcome outcome = Pack(Request(image));
    EXPECT_EQ(outcome.status, kExitRefused) << image;
    EXPECT_NE(outcome.err.find(mentions), std::string::npos) << outcome.err;
  }

  // A caption of exactly 128 bytes fits.
  PackRequest longest = Request("ed25519.bin");
  longest.caption = std::string(128, 'c');
  // This pack comes last because it writes the output file that the first loop needs to be absent.
  EXPECT_EQ(Pack(longest).status, kExitSuccess);
}

TEST_F(PackTest, AToolThatCarriesAPackageIsNotPackedAgain) {
  const PackRequest first = Request("ed25519.bin");
  ASSERT_EQ(Pack(first).status, kExitSuccess);
  PackRequest second = Request("rsa3072.bin");
  // The output of the first pack becomes the tool of the second. The image differs, so the refusal
  // does not depend on packing the same one twice.
  second.tool = first.out;
  second.out = dir_ / "twice";
  const Outcome outcome = Pack(second);
  EXPECT_EQ(outcome.status, kExitRefused);
  EXPECT_NE(outcome.err.find("already carries a package"), std::string::npos) << outcome.err;
}

// An input that another program rewrites in place shrinks under the reader: every pack ends in
// a packed tool or a message, never in a signal (touching a mapping past the new end is SIGBUS).
TEST_F(PackTest, AnInputRewrittenWhileItIsReadEndsInAMessage) {
  struct Case {
    std::string input;
    std::vector<std::uint8_t> contents;  // a few MiB, so that the rewriting meets the reading
  };
  // Each input is 4 << 20 = 4194304 bytes in size, not counting what BuildImage adds around the
  // body. The tool and the image are tried in turn, while the other input stays an unchanging
  // file.
  const Case cases[] = {
      {"tool", std::vector<std::uint8_t>(4 << 20, 0x90)},
      {"image", testing::BuildImage({.bodyBytes = 4 << 20})},
  };
  // What a pack may end in, by exit status, for a file caught in one state or another.
  const std::map<int, std::string> messages = {
      {kExitSuccess, ""},
      {kExitFailed, "changed while it was read"},
      {kExitRefused, "is not an acceptable MCUboot image"},  // read whole while half written
      {kExitUsage, "is an empty file"},                      // read just after the cut
  };
  for (const Case& c : cases) {
    PackRequest request = Request("ed25519.bin");
    (c.input == "tool" ? request.tool : request.image) = dir_ / ("rewritten-" + c.input);
    testing::FileRewrittenInPlace rewriter(dir_ / ("rewritten-" + c.input), c.contents);
    // Packs go on until the input has been rewritten a few times under them; the deadline only
    // guards against a writer that never gets going on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends once there have been at least 8 packs and at least 3 rewrites, or when 30
    // seconds are over. In the latter case the check on rounds below fails if the writer was too
    // slow.
    for (int pack = 0; (pack < 8 || rewriter.rounds() < 3) &&
                       std::chrono::steady_clock::now() < deadline;
         ++pack) {
      const Outcome outcome = Pack(request);
      const auto says = messages.find(outcome.status);
      ASSERT_NE(says, messages.end()) << outcome.status << " " << outcome.err;
      // The text for success is empty and is found in any output, so only the failing statuses are
      // held to a message.
      EXPECT_NE(outcome.err.find(says->second), std::string::npos) << outcome.err;
    }
    EXPECT_GE(rewriter.rounds(), 3) << c.input;
  }
}

TEST_F(PackTest, UnreadableInputsAndRefusedPackages) {
  PackRequest missing = Request("ed25519.bin");
  // The three parts differ in status: a tool that cannot be opened is a failure, an empty one is a
  // usage error, and inspecting a file without a package is a refusal.
  missing.tool = dir_ / "no-such-tool";
  const Outcome packed = Pack(missing);
  EXPECT_EQ(packed.status, kExitFailed);
  EXPECT_NE(packed.err.find("no-such-tool"), std::string::npos);

  PackRequest empty = Request("ed25519.bin");
  empty.tool = dir_ / "empty-tool";
  std::ofstream(empty.tool).close();
  const Outcome usage = Pack(empty);
  EXPECT_EQ(usage.status, kExitUsage);
  EXPECT_NE(usage.err.find("--tool " + empty.tool.string() + " is an empty file"), std::string::npos)
      << usage.err;
  EXPECT_FALSE(fs::exists(empty.out));

  // The fixture's tool was never packed, so Inspect stops at the checksum and prints nothing to
  // stdout.
  const Outcome plain = Inspect(tool_, false);
  EXPECT_EQ(plain.status, kExitRefused);
  EXPECT_NE(plain.err.find("checksum"), std::string::npos) << plain.err;
  EXPECT_TRUE(plain.out.empty());
}

}  // namespace
}  // namespace tovikdfu::cli
