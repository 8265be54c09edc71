// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Bit masks over a block of 64 bytes for the frame scanner's bulk count: bit i
// stands for byte i of the block. Three ways to build them, all giving the same
// masks: byte by byte on any processor, with the 16-byte vector instructions every
// x86-64 processor has, and with the 32-byte ones of newer processors.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KORVANE_X86_SCAN 1
#endif

namespace korvane {

struct FrameMasks {
    static constexpr std::size_t BlockSize = 64;
    std::uint64_t ff = 0;   // the bytes 0xFF
    std::uint64_t high = 0; // the bytes 0xF0..0xFF
};

inline FrameMasks PortableMasksOf(const std::uint8_t* block)
{
    FrameMasks masks;
    for (std::size_t i = 0; i < FrameMasks::BlockSize; ++i) {
        masks.ff |= static_cast<std::uint64_t>(block[i] == 0xFF) << i;
        masks.high |= static_cast<std::uint64_t>(block[i] >= 0xF0) << i;
    }
    return masks;
}

#if defined(KORVANE_X86_SCAN)
// A byte is 0xF0 or more when raising it to at least 0xF0 leaves it alone.
[[gnu::always_inline]] inline FrameMasks Sse2MasksOf(const std::uint8_t* block)
{
    const __m128i allOnes = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i highFloor = _mm_set1_epi8(static_cast<char>(0xF0));
    FrameMasks masks;
    for (std::size_t part = 0; part < 4; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(bytes, highFloor), bytes);
        __m128i ff = _mm_cmpeq_epi8(bytes, allOnes);
        masks.high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(high))} << (16 * part);
        masks.ff |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(ff))} << (16 * part);
    }
    return masks;
}

__attribute__((target("avx2"))) inline FrameMasks Avx2MasksOf(const std::uint8_t* block)
{
    const __m256i allOnes = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i highFloor = _mm256_set1_epi8(static_cast<char>(0xF0));
    FrameMasks masks;
    for (std::size_t part = 0; part < 2; ++part) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
        __m256i high = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, highFloor), bytes);
        __m256i ff = _mm256_cmpeq_epi8(bytes, allOnes);
        masks.high |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << (32 * part);
        masks.ff |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(ff))} << (32 * part);
    }
    return masks;
}

// Whether this processor has the instructions of Avx2MasksOf and of a one-step
// bit count.
inline bool HasAvx2Scan()
{
    __builtin_cpu_init(); // may run before the run time's own start-up has done it
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

} // namespace korvane
