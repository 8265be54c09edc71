// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The check word a LAME extension keeps of the music: CRC-16 with the polynomial
// 0x8005, reflected, starting from 0 and not inverted at the end, over every byte of
// the audio frames after the header frame (not over tags). A tag checker compares it
// with the file, so every output that keeps an extension carries the word of its own
// frames.
//
// The word of a long stream is computed in pieces on several threads and the pieces'
// words combined: with no starting value and no final inversion the check word is
// linear, so the word of A followed by B is the word of A, carried over as many zero
// bytes as B holds, added (exclusive or) to the word of B.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

// The check word of `bytes` continuing from `crc` (0 for the first bytes).
std::uint16_t MusicCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// The check word of A followed by B, from A's word, B's word and B's length.
std::uint16_t CombineMusicCrc(std::uint16_t first, std::uint16_t second, std::uint64_t secondLength);

// The check word of bytes [from, to) of the open file, read on up to `threads`
// threads at once (a range too short to be worth it is read on one). nullopt, with
// errno set, when the bytes cannot be read (a file opened for writing only is read
// through a descriptor of its own).
std::optional<std::uint16_t> MusicCrcOfFile(int fd, std::int64_t from, std::int64_t to, unsigned threads);

// How many threads MusicCrcOfFile is best given on this machine.
unsigned MusicCrcThreads();

} // namespace korvane
