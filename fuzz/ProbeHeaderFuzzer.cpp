// SPDX-License-Identifier: GPL-2.0-or-later
// ProbeHeader on arbitrary bytes, against a model of the search kept here in its
// plainest form: the size is always the file's, a header is found exactly where
// the model finds one and decoded to the same codes, and a refused file leaves the
// codes the caller had.

#include "FuzzSupport.h"

#include "engine/pattern/HeaderProbe.h"

#include <optional>

namespace {

using korvane::HeaderInfo;

// The search as a person would do it with the bytes in front of them: walk until a
// byte 0xF0..0xFE comes after some 0xFF, counting every other byte passed over
// (0xFF never counts) and giving up on the 2029th.
std::optional<HeaderInfo> ModelProbe(const std::uint8_t* data, std::size_t size)
{
    bool sawFF = false;
    int passedOver = 0;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned b = data[i];
        if (sawFF && b >= 0xF0 && b <= 0xFE) {
            // A file that ends inside the header is refused.
            if (i + 2 >= size)
                return std::nullopt;
            unsigned c = data[i + 1], d = data[i + 2];
            HeaderInfo h;
            h.fileSize = static_cast<std::int64_t>(size);
            h.layerCode = static_cast<std::int16_t>((b & 0x06) / 2);
            h.protectionBit = static_cast<std::int16_t>(b & 0x01);
            h.bitrateIndex = static_cast<std::int16_t>(c / 16);
            h.samplingIndex = static_cast<std::int16_t>((c & 0x0C) / 4);
            h.privateBit = static_cast<std::int16_t>(c & 0x01);
            h.modeCode = static_cast<std::int16_t>(d / 64);
            h.copyrightBit = static_cast<std::int16_t>((d & 0x08) / 8);
            h.originalBit = static_cast<std::int16_t>((d & 0x04) / 4);
            return h;
        }
        if (b == 0xFF)
            sawFF = true;
        else if (++passedOver == korvane::ProbeSkipLimit + 1)
            return std::nullopt;
    }
    return std::nullopt;
}

// Codes no header can give, so that a probe that touches them on refusal shows.
HeaderInfo Untouched()
{
    HeaderInfo h;
    h.fileSize = -77;
    h.layerCode = h.protectionBit = h.bitrateIndex = h.samplingIndex = 77;
    h.privateBit = h.modeCode = h.copyrightBit = h.originalBit = 77;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = korvane::fuzz::ScratchFile("probed.m1a");
    korvane::fuzz::WriteBytes(file, data, size);

    HeaderInfo header = Untouched();
    bool accepted = korvane::ProbeHeader(file, header);
    std::optional<HeaderInfo> expected = ModelProbe(data, size);

    FUZZ_CHECK(header.fileSize == static_cast<std::int64_t>(size));
    FUZZ_CHECK(accepted == expected.has_value());
    if (expected) {
        FUZZ_CHECK(header == *expected);
    } else {
        HeaderInfo kept = Untouched();
        kept.fileSize = header.fileSize;
        FUZZ_CHECK(header == kept);
    }
    return 0;
}
