#include "package/caption_text.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <optional>
#else
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>
#endif

namespace tovikdfu {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at the start of `text`, or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  std::uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, value = lead & 0x07u;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(i)) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return value < minimum || value > 0x10FFFF || surrogate ? 0 : length;
}

#ifdef _WIN32
// Code page 936 decodes bytes that GBK has no character for, 0xFF for one, into private-use
// characters without complaint. Decoding character by character, such a byte is replaced as
// undecodable, as GBK decoding does elsewhere.
std::string GbkToUtf8(std::string_view text) {
  constexpr UINT kGbkCodePage = 936;
  // One character from `length` bytes at `at`, or nothing.
  const auto decode = [&](std::size_t at, int length) -> std::optional<wchar_t> {
    wchar_t wide[2];
    const int count = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, text.data() + at,
                                          length, wide, 2);
    if (count != 1) return std::nullopt;
    return wide[0];
  };
  const auto isPrivateUse = [](wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; };
  std::string utf8;
  for (std::size_t at = 0; at < text.size();) {
    std::optional<wchar_t> decoded;
    std::size_t length = 2;
    if (at + 1 < text.size()) decoded = decode(at, 2);
    if (!decoded) {
      length = 1;
      decoded = decode(at, 1);
      if (decoded && isPrivateUse(*decoded)) decoded.reset();
    }
    if (!decoded) {
      // An undecodable byte (or a character cut short at the end): replace it and go on.
      utf8 += kReplacement;
      ++at;
      continue;
    }
    char narrow[4];
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, &*decoded, 1, narrow, sizeof narrow, nullptr, nullptr);
    utf8.append(narrow, static_cast<std::size_t>(written > 0 ? written : 0));
    at += length;
  }
  return utf8;
}
#else
struct IconvCloser {
  void operator()(iconv_t converter) const { iconv_close(converter); }
};

std::string GbkToUtf8(std::string_view text) {
  const iconv_t opened = iconv_open("UTF-8", "GBK");
  if (opened == reinterpret_cast<iconv_t>(-1)) {
    std::string replaced;
    for (std::size_t i = 0; i < text.size(); ++i) replaced += kReplacement;
    return replaced;
  }
  const std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser> converter(opened);
  std::string utf8;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char chunk[256];
  while (inLeft > 0) {
    char* out = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    utf8.append(chunk, static_cast<std::size_t>(out - chunk));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An undecodable byte (or a sequence cut short at the end): replace it and go on.
      utf8 += kReplacement;
      ++in;
      --inLeft;
    }
  }
  return utf8;
}
#endif

}  // namespace

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string CaptionToUtf8(std::string_view caption) {
  return IsValidUtf8(caption) ? std::string(caption) : GbkToUtf8(caption);
}

}  // namespace tovikdfu
