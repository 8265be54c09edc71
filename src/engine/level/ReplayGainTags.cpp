// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/ReplayGainTags.h"

#include "engine/tracks/PartTags.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvane {

namespace {

// Turns ReplayGain values into the texts of ID3v2 TXXX frames and reads them back. Rendering
// parses the source tag in memory, removes the old ReplayGain frames, adds the new ones and
// returns the whole tag as bytes, so its other frames are carried along; nothing here writes to a
// file. Reading parses the leading tag the same way. Both compare descriptions in upper case with
// this array, whose order ReplayGainTexts relies on by index.
constexpr const char* Names[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                                 "REPLAYGAIN_ALBUM_PEAK"};

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char above 127 may give.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string Format(const char* form, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// TagLib's reading of an ID3v2 tag from its bytes alone, without the file.
class TagBytes {
public:
    // The stream takes its own copy of the bytes, so they are in place before it is made.
    explicit TagBytes(const std::vector<std::uint8_t>* bytes) : data_(Data(bytes)) {}
    // The tag belongs to this object and dies with it. Missing or unreadable bytes give the empty
    // tag, so callers need no null check.
    TagLib::ID3v2::Tag* Tag() { return file_.isValid() && file_.hasID3v2Tag() ? file_.ID3v2Tag() : &empty_; }

private:
    static TagLib::ByteVector Data(const std::vector<std::uint8_t>* bytes)
    {
        if (!bytes || bytes->empty())
            return {};
        return TagLib::ByteVector(reinterpret_cast<const char*>(bytes->data()), static_cast<unsigned>(bytes->size()));
    }

    // The order of these members matters: the stream is built from data_ and the file reads
    // through the stream, and destruction runs the other way. The false skips reading audio
    // properties.
    TagLib::ByteVector data_;
    TagLib::ByteVectorStream stream_{data_};
    TagLib::MPEG::File file_{&stream_, TagLib::ID3v2::FrameFactory::instance(), false};
    TagLib::ID3v2::Tag empty_;
};

} // namespace

// The track texts are always present, the album ones only when set. A gain of -3.456 becomes
// "-3.46 dB", and a peak of 0.5 becomes "0.500000".
std::vector<std::pair<std::string, std::string>> ReplayGainTexts(const ReplayGainValues& values)
{
    std::vector<std::pair<std::string, std::string>> texts = {
        {Names[0], Format("%.2f dB", values.trackGain)},
        {Names[1], Format("%.6f", values.trackPeak)},
    };
    if (values.albumGain)
        texts.emplace_back(Names[2], Format("%.2f dB", *values.albumGain));
    if (values.albumPeak)
        texts.emplace_back(Names[3], Format("%.6f", *values.albumPeak));
    return texts;
}

std::vector<std::uint8_t> RenderReplayGainTag(const ReplayGainValues& values,
                                              const std::vector<std::uint8_t>* sourceTag)
{
    TagBytes source(sourceTag);
    TagLib::ID3v2::Tag* tag = source.Tag();
    // Every earlier ReplayGain frame goes, whatever the case of its description.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    // Walks a copy of the list, since removeFrame changes the tag's own list and, with true, also
    // deletes the frame.
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (!text)
            continue;
        const std::string description = Upper(text->description().to8Bit(true));
        if (std::find(std::begin(Names), std::end(Names), description) != std::end(Names))
            tag->removeFrame(frame, true);
    }
    for (const auto& [name, text] : ReplayGainTexts(values)) {
        // The tag takes ownership in addFrame, so the frame is not deleted here.
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
        frame->setDescription(TagLib::String(name));
        frame->setText(TagLib::String(text));
        tag->addFrame(frame);
    }
    const TagLib::ByteVector rendered = tag->render(TagLib::ID3v2::v4);
    return std::vector<std::uint8_t>(rendered.begin(), rendered.end());
}

std::vector<std::pair<std::string, std::string>> ReadReplayGainTags(int fd, const StreamLayout& layout)
{
    const std::vector<std::uint8_t> bytes = ReadLeadingTag(fd, layout);
    std::vector<std::pair<std::string, std::string>> found;
    if (bytes.empty())
        return found;
    TagBytes source(&bytes);
    for (TagLib::ID3v2::Frame* frame : source.Tag()->frameList("TXXX")) {
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        // TagLib puts the description first in the field list and the values after it, so fewer
        // than two fields means there is no value; only the first value is read.
        if (!text || text->fieldList().size() < 2)
            continue;
        const std::string description = Upper(text->description().to8Bit(true));
        // A name that occurs twice in the tag is returned twice.
        if (std::find(std::begin(Names), std::end(Names), description) != std::end(Names))
            found.emplace_back(description, text->fieldList()[1].to8Bit(true));
    }
    return found;
}

} // namespace korvane
