// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/HeaderProbe.h"

#include "engine/pattern/BufferedStream.h"
#include "engine/support/WorkHook.h"

namespace korvane {

namespace {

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
            // The header's fields lie where HeaderWord.h draws them; the version
            // bits, the padding, the mode extension and the emphasis are not
            // stored, and the sync is the byte pattern's, not eleven ones.
            StoreCodes(HeaderWord(0xFF, byte, third, fourth), header);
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

Result<Probed> ProbeHeader(int fd, HeaderInfo& header)
{
    WorkScope work("Reading the header", 0);
    BufferedStream stream(fd, BufferedStream::Access::Read);
    if (Search(stream, header))
        return Probed{true};
    if (stream.Error() != 0)
        return Fail(FailureKind::ReadFailed, stream.Error(), {}, FileRole::Source);
    return Probed{false};
}

} // namespace korvane
