/*
 * Puts a caption, an image and settings behind filler executable bytes, reads the result back, and
 * repeats this with bytes changed, lengths falsified or the end cut off. AppendPackage takes the
 * regular packaging step, while BuildRawPackage accepts ready-made parts and length words and so
 * can produce malformed packages. Most tests parse from memory; the fixture's tests write the same
 * kind of bytes to a temporary directory and load them by path, including when mapping fails or
 * the file changes meanwhile. A refused package gives 0 and names its reason in package.refusal.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "package/package_layout.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "support/file_rewritten_in_place.h"
#include "support/image_builder.h"

namespace tovikdfu {
namespace {

using testing::BuildImage;
using testing::BuildRawPackage;
using testing::RawPackage;

// Returns the encoded block before masking, so a test can cut or extend it and hand it to
// BuildRawPackage.
std::vector<std::uint8_t> SettingsBlock(std::string_view filter = "&MI_02") {
  PackageSettings settings;
  settings.vendorId = 0x1234;
  settings.productId = 0xABCD;
  settings.language = 1;
  settings.deviceBufferSize = 512;
  settings.minimumInterval = 7;
  settings.filter = std::string(filter);
  return EncodeSettings(settings);
}

struct Parsed {
  int result;
  Package package;
};

// Each call starts from a fresh Package, so whatever differs from the defaults after a refusal was
// written by this parse.
Parsed Parse(const std::vector<std::uint8_t>& file) {
  Parsed parsed{};
  parsed.result = ParsePackage(file, parsed.package);
  return parsed;
}

TEST(PackageLayout, MasksAreAppliedAsTheLayoutSays) {
  const auto image = BuildImage({});
  const std::vector<std::uint8_t> executable(10, 0x90);
  const auto file = AppendPackage(executable, {"cap", image, PackageSettings{}});
  const auto settings = EncodeSettings(PackageSettings{});
  // The order is executable, 128-byte caption field, image, settings and a 12-byte trailer, so the
  // image starts at 10 + 128 = 138.
  const std::size_t imageAt = executable.size() + 128;
  ASSERT_EQ(file.size(), imageAt + image.size() + settings.size() + 12);
  // The caption is stored as it is, while image and settings are masked byte by byte.
  EXPECT_EQ(file[10], 'c');
  EXPECT_EQ(file[imageAt], image[0] ^ byteMask);
  EXPECT_EQ(file[imageAt + image.size()], settings[0] ^ byteMask);
  const std::size_t lengths = file.size() - 12;
  // The lengths are little-endian words, and the cast keeps the low byte, which is the one stored
  // first.
  EXPECT_EQ(file[lengths], static_cast<std::uint8_t>(image.size() ^ lengthMask));
  EXPECT_EQ(file[lengths + 4], static_cast<std::uint8_t>(settings.size() ^ lengthMask));
  std::uint8_t sum = 0;
  // The sum runs over the masked bytes as they stand in the file, length words included, modulo
  // 256. The checksum byte brings the total to 255: a sum of 0x30 is stored as 0xCF.
  for (std::size_t i = 0; i < file.size() - 4; ++i) sum = static_cast<std::uint8_t>(sum + file[i]);
  EXPECT_EQ(file[file.size() - 4], static_cast<std::uint8_t>(255 - sum));
}

TEST(PackageReader, RoundTripThroughThePackagingStep) {
  const auto image = BuildImage({.bodyBytes = 300});
  PackageSettings settings;
  // Four different byte values, so a swapped or dropped byte of the field would show. The interval
  // below is the largest its 16 bits can hold.
  settings.vendorId = 0x12345678;
  settings.language = 1;
  settings.deviceBufferSize = 4096;
  settings.minimumInterval = 65535;
  settings.filter = "";
  const std::vector<std::uint8_t> executable(1000, 0xCC);
  const Parsed parsed = Parse(AppendPackage(executable, {"中文 caption", image, settings}));
  ASSERT_EQ(parsed.result, 1) << DescribeRefusal(parsed.package.refusal);
  EXPECT_EQ(parsed.package.settings, settings);
  EXPECT_EQ(parsed.package.caption, "中文 caption");
  EXPECT_EQ(parsed.package.image.data, image);
}

// A multi-megabyte image is read in many pieces, and each must reach the hash, the CRC-32 and the
// checksum. Image bytes changed before packing must fail the hash, file bytes changed after
// packing the checksum: near the start, on both sides of a piece boundary, in the middle and at
// the end.
TEST(PackageReader, MultiMegabyteImageIsCheckedInEveryPart) {
  // The extra 12345 bytes keep the body from ending on a multiple of 16384, so the last piece is a
  // partial one.
  const testing::ImageRecipe recipe{.bodyBytes = (5u << 20) + 12345, .trailingBytes = 100};
  const auto image = BuildImage(recipe);
  const std::vector<std::uint8_t> executable(3000, 0x90);
  const auto pack = [&](const std::vector<std::uint8_t>& bytes) {
    return AppendPackage(executable, {"big", bytes, PackageSettings{}});
  };
  const auto zlibCrc32 = [](const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
  };

  const Parsed whole = Parse(pack(image));
  ASSERT_EQ(whole.result, 1) << DescribeRefusal(whole.package.refusal);
  EXPECT_TRUE(whole.package.image.data == image);
  EXPECT_EQ(whole.package.image.codeCrc32, zlibCrc32(image));
  EXPECT_EQ(whole.package.caption, "big");

  const std::size_t bodyEnd = std::size_t{recipe.headerSize} + recipe.bodyBytes;
  for (const std::size_t at : {std::size_t{32}, std::size_t{16383}, std::size_t{16384},
                               image.size() / 2, bodyEnd - 1}) {
    // The change is made before packing, so the checksum is computed over the changed byte and
    // holds; only the image hash is left to notice it.
    auto changed = image;
    changed[at] ^= 0x01;
    EXPECT_EQ(Parse(pack(changed)).package.refusal, PackageRefusal::kDigest) << "image byte " << at;
  }

  // The padding behind the TLV area is outside the hash but inside the CRC-32.
  auto padded = image;
  padded.back() ^= 0x01;
  const Parsed late = Parse(pack(padded));
  ASSERT_EQ(late.result, 1) << DescribeRefusal(late.package.refusal);
  EXPECT_EQ(late.package.image.codeCrc32, zlibCrc32(padded));
  // A CRC-32 differs after any single flipped bit, so equal values would mean that the last byte
  // had not reached it.
  EXPECT_NE(late.package.image.codeCrc32, whole.package.image.codeCrc32);

  const auto file = pack(image);
  const std::size_t imageAt = executable.size() + kCaptionBytes;
  // Offset 10 lies in the executable, the others in the image. Flipping the lowest bit moves a
  // byte by one, so the sum modulo 256 must differ. The image changes would break the hash or the
  // magic too, but the checksum is reported first.
  for (const std::size_t at : {std::size_t{10}, imageAt, imageAt + 16384,
                               imageAt + image.size() / 2, imageAt + image.size() - 1}) {
    auto changed = file;
    changed[at] ^= 0x01;
    EXPECT_EQ(Parse(changed).package.refusal, PackageRefusal::kChecksum) << "file byte " << at;
  }
}

TEST(PackageReader, TrailerEdgeCases) {
  const auto image = BuildImage({});
  const auto settings = SettingsBlock();
  struct Case {
    const char* name;
    RawPackage parts;
    PackageRefusal expected;
  };
  // The fixed settings fields take 13 bytes, so 12 are one too few. At least one executable byte
  // must precede the caption. In the wrap-around row 0xFFFFFF00 + 0x100 + m is 2^32 + m, which
  // 32-bit arithmetic would reduce to m, a length that fits; the sum has to be formed in a wider
  // type for the row to be refused.
  const std::vector<Case> cases = {
      {"valid", {.image = image, .settings = settings}, PackageRefusal::kNone},
      {"settings of 12 bytes",
       {.image = image, .settings = std::vector<std::uint8_t>(settings.begin(), settings.begin() + 12)},
       PackageRefusal::kSettingsTooShort},
      {"n + m + 128 = S - 12: no executable byte",
       {.executableBytes = 0, .image = image, .settings = settings}, PackageRefusal::kTrailerLengths},
      {"n + m + 128 = S - 13: one executable byte",
       {.executableBytes = 1, .image = image, .settings = settings}, PackageRefusal::kNone},
      {"lengths that wrap around 32 bits",
       {.image = image, .settings = settings, .imageLengthWord = 0xFFFFFF00,
        .settingsLengthWord = 0x100 + static_cast<std::int64_t>(settings.size())},
       PackageRefusal::kTrailerLengths},
      {"image length past the file",
       {.image = image, .settings = settings, .imageLengthWord = 1 << 20},
       PackageRefusal::kTrailerLengths},
      {"empty image", {.image = {}, .settings = settings}, PackageRefusal::kEmptyImage},
      {"image below 32 bytes",
       {.image = std::vector<std::uint8_t>(image.begin(), image.begin() + 31), .settings = settings},
       PackageRefusal::kImageTooShort},
      {"device buffer size 0",
       {.image = image, .settings = [] {
          // Encoding otherwise default settings keeps the block well formed, so the zero buffer
          // size is the only thing to refuse.
          PackageSettings s;
          s.deviceBufferSize = 0;
          return EncodeSettings(s);
        }()},
       PackageRefusal::kBufferSizeZero},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(BuildRawPackage(c.parts));
    EXPECT_EQ(parsed.package.refusal, c.expected)
        << c.name << ": " << DescribeRefusal(parsed.package.refusal);
    EXPECT_EQ(parsed.result, c.expected == PackageRefusal::kNone ? 1 : 0) << c.name;
  }
}

TEST(PackageReader, FilterRunsToTheFirstZeroOrTheEnd) {
  const auto image = BuildImage({});
  auto withZero = SettingsBlock("&MI_01");
  // The encoder writes no terminator, so in the other rows the filter ends with the block. Here a
  // zero comes first, and the two letters behind it must not appear in the filter.
  withZero.insert(withZero.end(), {0, 'x', 'y'});
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {SettingsBlock(""), ""},
      {SettingsBlock("&mi_03"), "&mi_03"},
      {withZero, "&MI_01"},
  };
  for (const auto& [block, filter] : cases) {
    const Parsed parsed = Parse(BuildRawPackage({.image = image, .settings = block}));
    ASSERT_EQ(parsed.result, 1) << filter;
    EXPECT_EQ(parsed.package.settings.filter, filter);
    EXPECT_EQ(parsed.package.settings.deviceBufferSize, 512);
  }
}

TEST(PackageReader, Caption) {
  const auto image = BuildImage({});
  const auto settings = SettingsBlock();
  // A caption may fill all 128 bytes without a terminating zero; reading must then stop at the end
  // of the field and not run on into the image.
  std::vector<std::uint8_t> full(128, 'A');
  full[127] = 'Z';
  std::vector<std::uint8_t> leadingZero(128, 'B');
  leadingZero[0] = 0;
  std::vector<std::uint8_t> stopsAtZero(128, 0);
  // The count is given because the literal contains a zero, at which a string copy would stop,
  // leaving out the bytes that must be ignored.
  std::copy_n("ab\0cd", 5, stopsAtZero.begin());
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {full, std::string(127, 'A') + "Z"},
      {leadingZero, ""},
      {stopsAtZero, "ab"},
  };
  for (const auto& [caption, expected] : cases) {
    const Parsed parsed =
        Parse(BuildRawPackage({.caption = caption, .image = image, .settings = settings}));
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.package.caption, expected);
  }
}

TEST(PackageReader, RejectedImageKeepsTheSettings) {
  auto image = BuildImage({});
  // The byte is changed before the package is built, so checksum and trailer are in order and the
  // refusal comes from the hash. By then the settings are already decoded and stay available,
  // while the caption is still empty.
  image[40] ^= 1;
  const Parsed parsed = Parse(BuildRawPackage({.image = image, .settings = SettingsBlock()}));
  EXPECT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.package.refusal, PackageRefusal::kDigest);
  EXPECT_EQ(parsed.package.settings.vendorId, 0x1234u);
  EXPECT_TRUE(parsed.package.caption.empty());
}

TEST(PackageReader, ChecksumFailureLeavesTheDefaults) {
  auto file = BuildRawPackage({.image = BuildImage({}), .settings = SettingsBlock()});
  // Changes an executable byte, far from the settings, by 128. Once the checksum fails, nothing
  // from the file may reach the package, even where the settings bytes are intact.
  file[0] ^= 0x80;
  const Parsed parsed = Parse(file);
  EXPECT_EQ(parsed.package.refusal, PackageRefusal::kChecksum);
  EXPECT_EQ(parsed.package.settings, PackageSettings{});
}

TEST(PackageReader, ShortFiles) {
  // Twelve bytes are no more than the trailer itself, so none of these sizes leaves room for a
  // byte in front of it.
  for (std::size_t size = 0; size < 13; ++size) {
    const std::vector<std::uint8_t> file(size, 0);
    EXPECT_EQ(Parse(file).result, 0) << size;
  }
  EXPECT_EQ(Parse(std::vector<std::uint8_t>(4, 0)).package.refusal, PackageRefusal::kFileTooShort);
}

// Every change of one byte before the checksum's last three bytes, and every truncation,
// is refused; the three bytes after the checksum byte may hold anything.
TEST(PackageReader, EveryChangedByteAndEveryTruncationIsRefused) {
  const auto image = testing::ReadTestFile(testing::SampleImage("ed25519.bin"));
  // Short filler and the 1200-byte sample keep the file small, since each of its bytes is changed
  // three times and each change parses the whole file.
  const std::vector<std::uint8_t> executable(64, 0x7F);
  const auto file = AppendPackage(executable, {"cap", image, PackageSettings{}});
  ASSERT_EQ(Parse(file).result, 1);

  // The last offset tried is size - 4, the checksum byte itself. No delta is a multiple of 256, so
  // each one changes the byte, and with it the sum or the stored checksum.
  for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
    for (const std::uint8_t delta : {0x01, 0x80, 0xFF}) {
      auto changed = file;
      changed[at] = static_cast<std::uint8_t>(changed[at] + delta);
      ASSERT_EQ(Parse(changed).result, 0) << "byte " << at << " + " << int{delta};
    }
  }
  for (std::size_t at = file.size() - 3; at < file.size(); ++at) {
    auto changed = file;
    changed[at] ^= 0x5A;
    EXPECT_EQ(Parse(changed).result, 1) << "unread byte " << at;
  }
  // For a shortened file the reader takes its last twelve bytes as the trailer, so the lengths and
  // the checksum come from whatever bytes stand there.
  for (std::size_t size = 0; size < file.size(); ++size) {
    const std::vector<std::uint8_t> truncated(file.begin(), file.begin() + size);
    ASSERT_EQ(Parse(truncated).result, 0) << "truncated to " << size;
  }
}

// The mask is applied by XOR, so a second pass over the same bytes restores them.
TEST(UnscrambleBlock, InPlaceAndArgumentRules) {
  std::vector<std::uint8_t> block = {0x00, 0xFF, 0x5A};
  const auto original = block;
  EXPECT_EQ(UnscrambleBlock(block.data(), 3), 1);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{byteMask, static_cast<std::uint8_t>(0xFF ^ byteMask),
                                               static_cast<std::uint8_t>(0x5A ^ byteMask)}));
  EXPECT_EQ(UnscrambleBlock(block.data(), 3), 1);
  EXPECT_EQ(block, original);
  // A count of zero or less and a null pointer give 0; the final comparison shows that these calls
  // changed nothing in the block.
  EXPECT_EQ(UnscrambleBlock(block.data(), 0), 0);
  EXPECT_EQ(UnscrambleBlock(block.data(), -1), 0);
  EXPECT_EQ(UnscrambleBlock(nullptr, 3), 0);
  EXPECT_EQ(block, original);
}

// The process id in the directory name keeps test programs that run at the same time apart.
// TearDown also runs after a failed ASSERT, so the files are removed then too.
class PackageFileTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = std::filesystem::path(::testing::TempDir()) /
                               ("tovikdfu-reader-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(PackageFileTest, LoadsFromAFileAndNamesFileFailures) {
  const auto file = AppendPackage(std::vector<std::uint8_t>(100, 1), {"", BuildImage({}), {}});
  const auto path = dir_ / "packed";
  // The stream is a temporary and closes at the end of this statement, so the bytes are in the
  // file before it is loaded.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  Package package;
  EXPECT_EQ(LoadPackageFile(path, package), 1) << DescribeRefusal(package.refusal);

  Package missing;
  EXPECT_EQ(LoadPackageFile(dir_ / "missing", missing), 0);
  EXPECT_EQ(missing.refusal, PackageRefusal::kCannotOpen);
  Package directory;
  // A directory can be opened but not read, so it is told apart from a path that does not exist.
  // The empty file below is read without an error and fails on its length.
  EXPECT_EQ(LoadPackageFile(dir_, directory), 0);
  EXPECT_EQ(directory.refusal, PackageRefusal::kCannotRead);
  const auto empty = dir_ / "empty";
  std::ofstream(empty).close();
  Package nothing;
  EXPECT_EQ(LoadPackageFile(empty, nothing), 0);
  EXPECT_EQ(nothing.refusal, PackageRefusal::kFileTooShort);
}

// Where the file system cannot map the file (a share without mappings), the package is read
// instead; only a file that cannot be read either is refused, for the reading's reason.
TEST_F(PackageFileTest, AFileThatCannotBeMappedIsRead) {
  const auto image = BuildImage({});
  const auto file = AppendPackage(std::vector<std::uint8_t>(100, 1), {"cap", image, {}});
  const auto path = dir_ / "on-a-share";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Fails for any path without touching the file, so a package that still arrives must have come
  // through reading.
  const FileMapper cannotMap = [](const std::filesystem::path&, MappedFile&,
                                  std::error_code& error) {
    error = std::make_error_code(std::errc::no_such_device);
    return FileReadResult::kCannotRead;
  };

  Package package;
  ASSERT_EQ(LoadPackageMapped(path, package, cannotMap), 1) << DescribeRefusal(package.refusal);
  EXPECT_EQ(package.caption, "cap");
  EXPECT_EQ(package.image.data, image);

  Package missing;
  EXPECT_EQ(LoadPackageMapped(dir_ / "missing", missing, cannotMap), 0);
  // The mapper reported kCannotRead; kCannotOpen can only stem from the attempt to read that
  // follows.
  EXPECT_EQ(missing.refusal, PackageRefusal::kCannotOpen);
}

// A file that another program rewrites in place shrinks under the reader: every load ends in
// the package or a refusal, never in a signal (touching a mapping past the new end is SIGBUS).
TEST_F(PackageFileTest, AFileRewrittenWhileItIsReadEndsInAPackageOrARefusal) {
  // Four megabytes make a load long enough for the rewriter to change the file while it runs.
  const auto image = BuildImage({.bodyBytes = 4 << 20});
  const auto file = AppendPackage(std::vector<std::uint8_t>(100, 1), {"", image, {}});
  const auto path = dir_ / "rewritten";
  {
    // The inner block ends the rewriter's life before the final load, which needs the file
    // undisturbed.
    testing::FileRewrittenInPlace rewriter(path, file);
    // Loads go on until the file has been rewritten a few times under them; the deadline only
    // guards against a writer that never gets going on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int load = 0; (load < 20 || rewriter.rounds() < 3) &&
                       std::chrono::steady_clock::now() < deadline;
         ++load) {
      Package package;
      if (LoadPackageFile(path, package) == 1) {
        // A load that reports success must deliver the exact image; a cut or partly written one
        // has to end in a refusal.
        EXPECT_EQ(package.image.data, image);
      } else {
        EXPECT_NE(package.refusal, PackageRefusal::kNone);
      }
    }
    // Without this check, a run that reached the deadline would pass although the file had hardly
    // been rewritten under the loads.
    EXPECT_GE(rewriter.rounds(), 3);
  }
  Package whole;  // left alone, the file reads whole again
  EXPECT_EQ(LoadPackageFile(path, whole), 1) << DescribeRefusal(whole.refusal);
}

// The exact reason is left open, because it depends on the bytes at the end of the test program.
// It must only be a refusal and not a failure to open the program.
TEST(PackageReader, ATestProgramWithoutAPackageIsRefused) {
  Package package;
  EXPECT_EQ(LoadPackage(package), 0);
  EXPECT_NE(package.refusal, PackageRefusal::kCannotOpen);
  EXPECT_NE(package.refusal, PackageRefusal::kNone);
}

}  // namespace
}  // namespace tovikdfu
