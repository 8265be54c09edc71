// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/MusicCrc.h"

#include "engine/support/Posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

// The polynomial 0x8005 with its bits in reverse order, as a reflected CRC uses it.
constexpr std::uint16_t ReflectedPolynomial = 0xA001;

// Table k gives the word of a byte followed by k zero bytes, so that eight bytes are
// taken at once (slicing by eight).
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ ReflectedPolynomial)
                            : static_cast<std::uint16_t>(crc >> 1);
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t before = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
        }
    return tables;
}

constexpr Tables CrcTables = MakeTables();

// a x b modulo the polynomial, both in the reflected form (the highest bit is x^0).
std::uint16_t MultiplyModulo(std::uint16_t a, std::uint16_t b)
{
    std::uint16_t product = 0;
    for (std::uint16_t bit = 0x8000; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? static_cast<std::uint16_t>((b >> 1) ^ ReflectedPolynomial) : static_cast<std::uint16_t>(b >> 1);
    }
    return product;
}

// x^(8 x bytes) modulo the polynomial: carrying a word over that many zero bytes
// multiplies it by this. Squares of x^8 by the bits of the count.
std::uint16_t ZeroBytesFactor(std::uint64_t bytes)
{
    std::uint16_t factor = 0x8000;                         // x^0
    std::uint16_t square = MultiplyModulo(0x0080, 0x8000); // x^8
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1)
            factor = MultiplyModulo(factor, square);
        square = MultiplyModulo(square, square);
    }
    return factor;
}

// x^n modulo the polynomial, in the reflected form.
std::uint16_t PowerOfX(std::uint64_t n)
{
    std::uint16_t power = 0x8000;  // x^0
    std::uint16_t square = 0x4000; // x^1
    for (; n != 0; n >>= 1) {
        if (n & 1)
            power = MultiplyModulo(power, square);
        square = MultiplyModulo(square, square);
    }
    return power;
}

// The word by the tables, eight bytes at a time.
std::uint16_t TableCrc(const std::uint8_t* at, std::size_t left, std::uint16_t crc)
{
    while (left >= 8) {
        const unsigned b0 = at[0] ^ (crc & 0xFFu), b1 = at[1] ^ (crc >> 8);
        crc = static_cast<std::uint16_t>(CrcTables[7][b0] ^ CrcTables[6][b1] ^ CrcTables[5][at[2]] ^
                                         CrcTables[4][at[3]] ^ CrcTables[3][at[4]] ^ CrcTables[2][at[5]] ^
                                         CrcTables[1][at[6]] ^ CrcTables[0][at[7]]);
        at += 8;
        left -= 8;
    }
    for (; left > 0; --left, ++at)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTables[0][(crc ^ *at) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)

// Folding by carry-less multiplication. The bytes are a polynomial, the first bit of
// the first byte its highest term; the check word is the remainder of that
// polynomial times x^16. A block of 16 bytes A followed, 16 bytes later, by block B
// may be replaced by A x^128 + B reduced far enough to fit 128 bits, which leaves the
// remainder as it was: with A = H x^64 + L (H its first 8 bytes), that is
// H (x^192 mod P) + L (x^128 mod P) + B, products of 64 bits and 16 that fit. The
// blocks so folded into one, followed by the bytes left over, then go through the
// tables. A register's bit i stands for the term 127 - i (63 - i in a half), so the
// product of two halves lands one term short; constants of x^191 and x^127 make up
// for it. Four blocks are folded at once, 64 bytes apart, and then into one.
struct FoldConstants {
    std::uint64_t next[2];  // x^(128+64-1), x^(128-1): onto the block after
    std::uint64_t ahead[2]; // x^(512+64-1), x^(512-1): onto the block four blocks on
    std::uint64_t far[2];   // x^(2048+64-1), x^(2048-1): onto the block sixteen blocks on
};

std::uint64_t Half(std::uint16_t reflected) { return static_cast<std::uint64_t>(reflected) << 48; }

const FoldConstants& Constants()
{
    static const FoldConstants constants{{Half(PowerOfX(191)), Half(PowerOfX(127))},
                                         {Half(PowerOfX(575)), Half(PowerOfX(511))},
                                         {Half(PowerOfX(2111)), Half(PowerOfX(2047))}};
    return constants;
}

using Block = long long __attribute__((vector_size(16)));

__attribute__((target("pclmul,sse2"))) inline Block Fold(Block a, Block b, Block k)
{
    return __builtin_ia32_pclmulqdq128(a, k, 0x00) ^ __builtin_ia32_pclmulqdq128(a, k, 0x11) ^ b;
}

__attribute__((target("pclmul,sse2"))) inline Block Load(const std::uint8_t* at)
{
    Block block;
    __builtin_memcpy(&block, at, sizeof block);
    return block;
}

// A pair of constants in each of the four lanes of a register.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Lanes(const std::uint64_t (&k)[2])
{
    const auto hi = static_cast<long long>(k[1]), lo = static_cast<long long>(k[0]);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i FoldFour(__m512i a, __m512i b, __m512i k)
{
    return _mm512_xor_si512(
        _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11)), b);
}

// The same sixteen blocks at once where the processor multiplies four pairs of
// halves in one instruction: four registers of four blocks each, 256 bytes folded
// onto the next 256, then folded into one block. Gives the block and moves `at` and
// `left` past the bytes folded into it.
__attribute__((target("avx512f,vpclmulqdq"))) Block FoldWide(const std::uint8_t*& at, std::size_t& left,
                                                             std::uint16_t crc)
{
    const FoldConstants& constants = Constants();
    const __m512i far = Lanes(constants.far), ahead = Lanes(constants.ahead);
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(at), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
    __m512i x1 = _mm512_loadu_si512(at + 64), x2 = _mm512_loadu_si512(at + 128), x3 = _mm512_loadu_si512(at + 192);
    at += 256;
    left -= 256;
    while (left >= 256) {
        x0 = FoldFour(x0, _mm512_loadu_si512(at), far);
        x1 = FoldFour(x1, _mm512_loadu_si512(at + 64), far);
        x2 = FoldFour(x2, _mm512_loadu_si512(at + 128), far);
        x3 = FoldFour(x3, _mm512_loadu_si512(at + 192), far);
        at += 256;
        left -= 256;
    }
    x3 = FoldFour(FoldFour(FoldFour(x0, x1, ahead), x2, ahead), x3, ahead);
    const Block next = {static_cast<long long>(constants.next[0]), static_cast<long long>(constants.next[1])};
    Block block[4];
    _mm512_storeu_si512(block, x3);
    return Fold(Fold(Fold(block[0], block[1], next), block[2], next), block[3], next);
}

bool CanFoldWide()
{
    static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return can;
}

__attribute__((target("pclmul,sse2"))) std::uint16_t FoldedCrc(const std::uint8_t* at, std::size_t left,
                                                               std::uint16_t crc)
{
    const FoldConstants& constants = Constants();
    const Block next = {static_cast<long long>(constants.next[0]), static_cast<long long>(constants.next[1])};
    const Block ahead = {static_cast<long long>(constants.ahead[0]), static_cast<long long>(constants.ahead[1])};
    // The starting word counts as added to the first two bytes.
    Block x0;
    if (left >= 512 && CanFoldWide()) {
        x0 = FoldWide(at, left, crc);
    } else {
        x0 = Load(at) ^ Block { static_cast<long long>(crc), 0 };
        at += 16;
        left -= 16;
    }
    if (left >= 112) {
        Block x1 = Load(at), x2 = Load(at + 16), x3 = Load(at + 32);
        at += 48;
        left -= 48;
        while (left >= 64) {
            x0 = Fold(x0, Load(at), ahead);
            x1 = Fold(x1, Load(at + 16), ahead);
            x2 = Fold(x2, Load(at + 32), ahead);
            x3 = Fold(x3, Load(at + 48), ahead);
            at += 64;
            left -= 64;
        }
        x0 = Fold(Fold(Fold(x0, x1, next), x2, next), x3, next);
    }
    while (left >= 16) {
        x0 = Fold(x0, Load(at), next);
        at += 16;
        left -= 16;
    }
    std::uint8_t folded[16];
    __builtin_memcpy(folded, &x0, sizeof folded);
    return TableCrc(at, left, TableCrc(folded, sizeof folded, 0));
}

bool CanFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return can;
}

#endif

// Below this a range is read on one thread: starting threads would cost more.
constexpr std::int64_t SmallestPiece = std::int64_t{1} << 20;
constexpr std::size_t ReadBlock = std::size_t{256} << 10;

// The word of bytes [from, to) of `fd`, read in blocks; false with errno set when a
// read fails or the file ends first.
bool PieceCrc(int fd, std::int64_t from, std::int64_t to, std::uint16_t& crc)
{
    std::vector<std::uint8_t> block(ReadBlock);
    crc = 0;
    for (std::int64_t at = from; at < to;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(to - at, ReadBlock));
        const ssize_t got = RetryOnInterrupt([&] { return ::pread(fd, block.data(), want, static_cast<off_t>(at)); });
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        crc = MusicCrc({block.data(), static_cast<std::size_t>(got)}, crc);
        at += got;
    }
    return true;
}

} // namespace

std::uint16_t MusicCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc)
{
#if defined(__x86_64__)
    if (bytes.size() >= 64 && CanFold())
        return FoldedCrc(bytes.data(), bytes.size(), crc);
#endif
    return TableCrc(bytes.data(), bytes.size(), crc);
}

std::uint16_t CombineMusicCrc(std::uint16_t first, std::uint16_t second, std::uint64_t secondLength)
{
    return static_cast<std::uint16_t>(MultiplyModulo(ZeroBytesFactor(secondLength), first) ^ second);
}

unsigned MusicCrcThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

std::optional<std::uint16_t> MusicCrcOfFile(int fd, std::int64_t from, std::int64_t to, unsigned threads)
{
    if (to <= from)
        return std::uint16_t{0};
    // A descriptor opened for writing only cannot be read; one of its own for reading
    // reaches the same file.
    struct Own {
        int fd = -1;
        ~Own()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } own;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) {
        own.fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (own.fd < 0)
            return std::nullopt;
        fd = own.fd;
    }
    const std::int64_t length = to - from;
    const std::int64_t pieces = std::clamp<std::int64_t>(length / SmallestPiece, 1, std::max(1u, threads));
    std::vector<std::uint16_t> crcs(static_cast<std::size_t>(pieces));
    std::vector<int> errors(static_cast<std::size_t>(pieces), 0);
    auto bounds = [&](std::int64_t piece) { return from + length * piece / pieces; };
    auto work = [&](std::int64_t piece) {
        const auto i = static_cast<std::size_t>(piece);
        if (!PieceCrc(fd, bounds(piece), bounds(piece + 1), crcs[i]))
            errors[i] = errno ? errno : EIO;
    };
    std::vector<std::thread> running;
    for (std::int64_t piece = 1; piece < pieces; ++piece) {
        try {
            running.emplace_back(work, piece);
        } catch (const std::system_error&) {
            // No thread to be had: this one reads the piece.
            work(piece);
        }
    }
    work(0);
    for (std::thread& thread : running)
        thread.join();
    std::uint16_t crc = 0;
    for (std::int64_t piece = 0; piece < pieces; ++piece) {
        const auto i = static_cast<std::size_t>(piece);
        if (errors[i] != 0) {
            errno = errors[i];
            return std::nullopt;
        }
        crc = CombineMusicCrc(crc, crcs[i], static_cast<std::uint64_t>(bounds(piece + 1) - bounds(piece)));
    }
    return crc;
}

} // namespace korvane
