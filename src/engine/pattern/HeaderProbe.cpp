// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/HeaderProbe.h"

#include "engine/pattern/BufferedStream.h"
#include "engine/support/WorkHook.h"

namespace korvane {

namespace {

// The four bytes of a frame header, bit 7 first, as the probe takes them apart:
//
//   11111111  1111ILLP  BBBBSSpV  MMXXCOEE
//
//   I  ID bit, ignored          B  bitrateIndex         M  modeCode
//   L  layerCode                S  samplingIndex        X  mode extension, ignored
//   P  protectionBit            p  padding, ignored     C  copyrightBit
//                               V  privateBit           O  originalBit
//                                                       E  emphasis, ignored
constexpr std::int16_t Bits(std::uint8_t byte, int shift, unsigned mask)
{
    return static_cast<std::int16_t>((byte >> shift) & mask);
}

void DecodeHeader(std::uint8_t second, std::uint8_t third, std::uint8_t fourth, HeaderInfo& header)
{
    header.layerCode = Bits(second, 1, 0x3);
    header.protectionBit = Bits(second, 0, 0x1);
    header.bitrateIndex = Bits(third, 4, 0xF);
    header.samplingIndex = Bits(third, 2, 0x3);
    header.privateBit = Bits(third, 0, 0x1);
    header.modeCode = Bits(fourth, 6, 0x3);
    header.copyrightBit = Bits(fourth, 3, 0x1);
    header.originalBit = Bits(fourth, 2, 0x1);
}

constexpr bool CompletesSync(std::uint8_t byte) { return byte >= 0xF0 && byte != 0xFF; }

bool Search(BufferedStream& stream, HeaderInfo& header)
{
    header.fileSize = stream.Size();

    // Once a 0xFF has been seen the search waits for a byte 0xF0..0xFE, however
    // many other bytes come between them: nothing clears the flag again.
    bool sawFF = false;
    std::int16_t skipped = 0;
    for (;;) {
        std::uint8_t byte = stream.ReadByte();
        if (stream.Failed())
            return false;
        if (sawFF && CompletesSync(byte)) {
            std::uint8_t third = stream.ReadByte();
            std::uint8_t fourth = stream.ReadByte();
            // A file that ends inside the header holds no whole header: refused,
            // with the codes left as they were.
            if (stream.Failed())
                return false;
            DecodeHeader(byte, third, fourth, header);
            return true;
        }
        if (byte == 0xFF) {
            sawFF = true;
        } else if (++skipped > ProbeSkipLimit) {
            return false;
        }
    }
}

} // namespace

bool ProbeHeader(const std::string& name, HeaderInfo& header)
{
    WorkScope work("Reading the header", 0);
    BufferedStream stream(name, BufferedStream::Access::Read);
    return Search(stream, header);
}

ProbeResult ProbeHeader(int fd, HeaderInfo& header)
{
    WorkScope work("Reading the header", 0);
    BufferedStream stream(fd, BufferedStream::Access::Read);
    ProbeResult result;
    result.found = Search(stream, header);
    if (!result.found)
        result.error = stream.Error();
    return result;
}

} // namespace korvane
