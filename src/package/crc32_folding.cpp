#include "package/crc32_folding.h"

#include <zlib.h>

#include <array>
#include <cassert>
#include <cstddef>

#include "package/package_layout.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TOVIKDFU_CRC32_FOLDING 1
#endif

namespace tovikdfu {
namespace {

std::uint32_t ZlibCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

void UnscrambleSumPortable(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                           std::uint8_t& byteSum) {
  std::uint8_t sum = byteSum;
  for (std::size_t i = 0; i < from.size(); ++i) {
    sum = static_cast<std::uint8_t>(sum + from[i]);
    to[i] = from[i] ^ byteMask;
  }
  byteSum = sum;
}

#ifdef TOVIKDFU_CRC32_FOLDING

// The register holds message bits in reflected order: bit i of the little-endian 128-bit load is
// the coefficient of x^(127-i). A carry-less product of two such 64-bit halves comes out one
// degree short in that order, so each folding constant is x^(n-1) mod P, not x^n. The constants
// are worked out here rather than copied, and the tests hold the results against zlib's.
constexpr std::uint64_t ReflectedXPowerModP(unsigned power) {
  constexpr std::uint32_t kPolynomial = 0x04C11DB7;  // x^32 implied
  std::uint32_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    const bool carry = (remainder & 0x80000000u) != 0;
    remainder <<= 1;
    if (carry) remainder ^= kPolynomial;
  }
  std::uint64_t reflected = 0;
  for (unsigned degree = 0; degree < 32; ++degree) {
    if ((remainder >> degree) & 1) reflected |= std::uint64_t{1} << (63 - degree);
  }
  return reflected;
}

// Moving a 128-bit block forward by `bits`: its first half (the higher degrees) is multiplied by
// x^(bits+64), its second half by x^bits.
struct FoldConstants {
  std::uint64_t firstHalf;
  std::uint64_t secondHalf;
};
constexpr FoldConstants FoldBy(unsigned bits) {
  return {ReflectedXPowerModP(bits + 64 - 1), ReflectedXPowerModP(bits - 1)};
}
constexpr FoldConstants kFold128 = FoldBy(128);
constexpr FoldConstants kFold512 = FoldBy(512);
constexpr FoldConstants kFold1024 = FoldBy(1024);

#define TOVIKDFU_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define TOVIKDFU_VPCLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

TOVIKDFU_PCLMUL __m128i Constants128(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.secondHalf), static_cast<long long>(k.firstHalf));
}

TOVIKDFU_PCLMUL __m128i Fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

TOVIKDFU_PCLMUL __m128i Load128(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

TOVIKDFU_VPCLMUL __m256i Load256(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

TOVIKDFU_VPCLMUL void Store256(std::uint8_t* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

// The CRC register is XORed into the message's first four bytes; zlib keeps it complemented.
TOVIKDFU_PCLMUL __m128i StartRegister(std::uint32_t crc) {
  return _mm_cvtsi32_si128(static_cast<int>(~crc));
}

// Folds `folded` (the message up to `rest`) over the remaining whole 16-byte blocks, then lets
// zlib finish: a register that starts at zero over the folded 16 bytes gives the CRC so far.
TOVIKDFU_PCLMUL std::uint32_t Finish(__m128i folded, std::span<const std::uint8_t> rest) {
  const __m128i k128 = Constants128(kFold128);
  std::size_t at = 0;
  for (; rest.size() - at >= 16; at += 16) {
    folded = _mm_xor_si128(Fold(folded, k128), Load128(rest.data() + at));
  }
  std::array<std::uint8_t, 16> bytes;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data()), folded);
  return ZlibCrc32(ZlibCrc32(0xFFFFFFFFu, bytes), rest.subspan(at));
}

// Four independent lanes of 16 bytes, each folded 512 bits ahead per round.
TOVIKDFU_PCLMUL std::uint32_t Crc32Folding128(std::uint32_t crc,
                                             std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 64) return ZlibCrc32(crc, bytes);
  const std::uint8_t* p = bytes.data();
  const __m128i k512 = Constants128(kFold512);
  __m128i x0 = _mm_xor_si128(Load128(p), StartRegister(crc));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  std::size_t at = 64;
  for (; bytes.size() - at >= 64; at += 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), Load128(p + at));
    x1 = _mm_xor_si128(Fold(x1, k512), Load128(p + at + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), Load128(p + at + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), Load128(p + at + 48));
  }
  const __m128i k128 = Constants128(kFold128);
  __m128i folded = _mm_xor_si128(Fold(x0, k128), x1);
  folded = _mm_xor_si128(Fold(folded, k128), x2);
  folded = _mm_xor_si128(Fold(folded, k128), x3);
  return Finish(folded, bytes.subspan(at));
}

TOVIKDFU_VPCLMUL __m256i Fold256(__m256i blocks, __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, constants, 0x00),
                          _mm256_clmulepi64_epi128(blocks, constants, 0x11));
}

// Unscrambles 128 bytes at `from` into `to`, adds the scrambled ones into two byte-lane sums
// and gives the four unscrambled 32-byte blocks.
struct Round {
  __m256i a, b, c, d;
};
TOVIKDFU_VPCLMUL Round UnscrambleRound(const std::uint8_t* from, std::uint8_t* to, __m256i& sumA,
                                       __m256i& sumB) {
  const __m256i mask = _mm256_set1_epi8(static_cast<char>(byteMask));
  Round round{Load256(from), Load256(from + 32), Load256(from + 64), Load256(from + 96)};
  sumA = _mm256_add_epi8(sumA, _mm256_add_epi8(round.a, round.b));
  sumB = _mm256_add_epi8(sumB, _mm256_add_epi8(round.c, round.d));
  round.a = _mm256_xor_si256(round.a, mask);
  round.b = _mm256_xor_si256(round.b, mask);
  round.c = _mm256_xor_si256(round.c, mask);
  round.d = _mm256_xor_si256(round.d, mask);
  Store256(to, round.a);
  Store256(to + 32, round.b);
  Store256(to + 64, round.c);
  Store256(to + 96, round.d);
  return round;
}

// Eight lanes of 16 bytes in four 256-bit registers, each folded 1024 bits ahead per round of
// 128 bytes; the byte sum rides along in byte lanes, which wrap modulo 256 as the sum may.
TOVIKDFU_VPCLMUL void UnscrambleSumCrc32Wide(std::span<const std::uint8_t> from,
                                             std::span<std::uint8_t> to, std::uint8_t& byteSum,
                                             std::uint32_t& crc) {
  constexpr std::size_t kRoundBytes = 128;
  if (from.size() < 2 * kRoundBytes) {
    UnscrambleSumPortable(from, to, byteSum);
    crc = Crc32Folding128(crc, to.first(from.size()));
    return;
  }
  __m256i sumA = _mm256_setzero_si256();
  __m256i sumB = _mm256_setzero_si256();
  Round lanes = UnscrambleRound(from.data(), to.data(), sumA, sumB);
  lanes.a = _mm256_xor_si256(lanes.a, _mm256_zextsi128_si256(StartRegister(crc)));
  const __m256i k1024 =
      _mm256_broadcastsi128_si256(Constants128(kFold1024));
  std::size_t at = kRoundBytes;
  for (; from.size() - at >= kRoundBytes; at += kRoundBytes) {
    const Round next = UnscrambleRound(from.data() + at, to.data() + at, sumA, sumB);
    lanes.a = _mm256_xor_si256(Fold256(lanes.a, k1024), next.a);
    lanes.b = _mm256_xor_si256(Fold256(lanes.b, k1024), next.b);
    lanes.c = _mm256_xor_si256(Fold256(lanes.c, k1024), next.c);
    lanes.d = _mm256_xor_si256(Fold256(lanes.d, k1024), next.d);
  }
  const __m256i pairSums =
      _mm256_sad_epu8(_mm256_add_epi8(sumA, sumB), _mm256_setzero_si256());
  alignas(32) std::array<std::uint64_t, 4> sums;
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums.data()), pairSums);
  byteSum = static_cast<std::uint8_t>(byteSum + sums[0] + sums[1] + sums[2] + sums[3]);

  // The lanes hold consecutive 16-byte blocks, low half first; fold them into one.
  const __m128i k128 = Constants128(kFold128);
  __m128i folded = _mm_xor_si128(Fold(_mm256_castsi256_si128(lanes.a), k128),
                                 _mm256_extracti128_si256(lanes.a, 1));
  for (const __m256i pair : {lanes.b, lanes.c, lanes.d}) {
    folded = _mm_xor_si128(Fold(folded, k128), _mm256_castsi256_si128(pair));
    folded = _mm_xor_si128(Fold(folded, k128), _mm256_extracti128_si256(pair, 1));
  }
  UnscrambleSumPortable(from.subspan(at), to.subspan(at), byteSum);
  crc = Finish(folded, to.subspan(at, from.size() - at));
}

bool HasFolding128() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasFolding256() {
  static const bool has = HasFolding128() && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}

#endif  // TOVIKDFU_CRC32_FOLDING

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
#ifdef TOVIKDFU_CRC32_FOLDING
  if (HasFolding128()) return Crc32Folding128(crc, bytes);
#endif
  return ZlibCrc32(crc, bytes);
}

void UnscrambleSumCrc32(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                        std::uint8_t& byteSum, std::uint32_t& crc) {
  assert(to.size() >= from.size());
#ifdef TOVIKDFU_CRC32_FOLDING
  if (HasFolding256()) return UnscrambleSumCrc32Wide(from, to, byteSum, crc);
#endif
  UnscrambleSumPortable(from, to, byteSum);
  crc = Crc32Update(crc, to.first(from.size()));
}

}  // namespace tovikdfu
