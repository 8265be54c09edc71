// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A check shared by the tests of the count: a stream counted by several threads at
// once, cut into stretches of many sizes, has exactly the facts of the walk of one
// thread from its start, and checkpoints that stand where that walk stood: right
// after the frame before theirs.

#include "engine/exact/ExactStream.h"
#include "engine/exact/StreamCount.h"
#include "engine/exact/StreamWalker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvane::test {

inline void ExpectSameHeader(const FrameHeader& got, const FrameHeader& want, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.layer, want.layer);
    EXPECT_EQ(got.bitrateIndex, want.bitrateIndex);
    EXPECT_EQ(got.bitrateKbps, want.bitrateKbps);
    EXPECT_EQ(got.sampleRate, want.sampleRate);
    EXPECT_EQ(got.padding, want.padding);
    EXPECT_EQ(got.crc, want.crc);
    EXPECT_EQ(got.modeCode, want.modeCode);
    EXPECT_EQ(got.samplesPerFrame, want.samplesPerFrame);
}

// Every fact a count sets, and the layout it was made on, field by field: what an
// analysis that took its count from elsewhere than a walk must give.
inline void ExpectSameFacts(const StreamFacts& got, const StreamFacts& want)
{
    EXPECT_EQ(got.layout.fileSize, want.layout.fileSize);
    EXPECT_EQ(got.layout.audioStart, want.layout.audioStart);
    EXPECT_EQ(got.layout.audioEnd, want.layout.audioEnd);
    EXPECT_EQ(got.found, want.found);
    ExpectSameHeader(got.first, want.first, "first header");
    EXPECT_EQ(got.firstFrameOffset, want.firstFrameOffset);
    EXPECT_EQ(got.frameCount, want.frameCount);
    EXPECT_EQ(got.audioBytes, want.audioBytes);
    EXPECT_EQ(got.skippedBytes, want.skippedBytes);
    EXPECT_EQ(got.steadyBytes, want.steadyBytes);
    EXPECT_EQ(got.scattered, want.scattered);
    EXPECT_EQ(got.bitrateMode, want.bitrateMode);
    EXPECT_EQ(got.freeFrameBytes, want.freeFrameBytes);
    ASSERT_EQ(got.infoFrame.has_value(), want.infoFrame.has_value());
    if (want.infoFrame) {
        EXPECT_EQ(got.infoFrame->kind, want.infoFrame->kind);
        EXPECT_EQ(got.infoFrame->frames, want.infoFrame->frames);
        EXPECT_EQ(got.infoFrame->bytes, want.infoFrame->bytes);
        EXPECT_EQ(got.infoFrame->toc, want.infoFrame->toc);
        EXPECT_EQ(got.infoFrame->quality, want.infoFrame->quality);
        ASSERT_EQ(got.infoFrame->lame.has_value(), want.infoFrame->lame.has_value());
        if (want.infoFrame->lame) {
            EXPECT_EQ(got.infoFrame->lame->bytes, want.infoFrame->lame->bytes);
        }
    }
    ExpectSameHeader(got.infoFrameHeader, want.infoFrameHeader, "header frame's header");
    EXPECT_EQ(got.infoFrameOffset, want.infoFrameOffset);
    EXPECT_EQ(got.infoFrameLength, want.infoFrameLength);
    EXPECT_EQ(got.copyLeadingTags, want.copyLeadingTags);
    ASSERT_EQ(got.checkpoints.size(), want.checkpoints.size());
    for (std::size_t i = 0; i < want.checkpoints.size(); ++i) {
        const StreamFacts::Checkpoint &one = got.checkpoints[i], &other = want.checkpoints[i];
        SCOPED_TRACE("checkpoint " + std::to_string(i));
        EXPECT_EQ(one.frame, other.frame);
        EXPECT_EQ(one.position.offset, other.position.offset);
        ExpectSameHeader(one.position.reference, other.position.reference, "reference");
        EXPECT_EQ(one.position.freeUnpadded, other.position.freeUnpadded);
        EXPECT_EQ(one.position.synced, other.position.synced);
        EXPECT_EQ(one.audioBytes, other.audioBytes);
    }
    ASSERT_EQ(got.rates.size(), want.rates.size());
    for (std::size_t i = 0; i < want.rates.size(); ++i) {
        EXPECT_EQ(got.rates[i].sampleRate, want.rates[i].sampleRate);
        EXPECT_EQ(got.rates[i].samplesPerFrame, want.rates[i].samplesPerFrame);
        EXPECT_EQ(got.rates[i].frames, want.rates[i].frames);
    }
}

inline void ExpectSameCountOnThreads(const std::string& path, const std::vector<std::int64_t>& stretchSizes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const CountSplit alone{1, 1};
    StreamFacts one;
    ASSERT_TRUE(AnalyseStream(fd, one, &alone).Ok()) << path;

    // Where each audio frame of the one walk ends, and the audio bytes up to its end.
    std::vector<std::int64_t> ends, bytesTo;
    if (one.found) {
        StreamWalker walker(fd, one.layout);
        WalkedFrame frame;
        std::int64_t bytes = 0;
        while (walker.Next(frame))
            if (frame.offset != one.infoFrameOffset) {
                ends.push_back(frame.offset + frame.length);
                bytes += frame.length;
                bytesTo.push_back(bytes);
            }
    }
    ASSERT_EQ(static_cast<std::int64_t>(ends.size()), one.frameCount) << path;

    for (std::int64_t stretch : stretchSizes) {
        for (int threads : {2, 5, 16}) {
            SCOPED_TRACE(path + ", stretches of " + std::to_string(stretch) + " bytes, " + std::to_string(threads) +
                         " threads");
            const CountSplit split{stretch, threads};
            StreamFacts many;
            ASSERT_TRUE(AnalyseStream(fd, many, &split).Ok());
            EXPECT_EQ(many.found, one.found);
            EXPECT_EQ(many.frameCount, one.frameCount);
            EXPECT_EQ(many.audioBytes, one.audioBytes);
            EXPECT_EQ(many.skippedBytes, one.skippedBytes);
            EXPECT_EQ(many.firstFrameOffset, one.firstFrameOffset);
            EXPECT_EQ(many.first.bits, one.first.bits);
            EXPECT_EQ(many.bitrateMode, one.bitrateMode);
            EXPECT_EQ(many.infoFrameOffset, one.infoFrameOffset);
            EXPECT_EQ(many.steadyBytes, one.steadyBytes);
            EXPECT_EQ(many.scattered, one.scattered);
            EXPECT_EQ(many.freeFrameBytes, one.freeFrameBytes);
            ASSERT_EQ(many.rates.size(), one.rates.size());
            for (std::size_t i = 0; i < one.rates.size(); ++i) {
                EXPECT_EQ(many.rates[i].sampleRate, one.rates[i].sampleRate);
                EXPECT_EQ(many.rates[i].frames, one.rates[i].frames);
            }
            EXPECT_LE(many.checkpoints.size(), StreamFacts::MaxCheckpoints);
            std::int64_t previous = 0;
            for (const StreamFacts::Checkpoint& checkpoint : many.checkpoints) {
                ASSERT_GT(checkpoint.frame, std::max<std::int64_t>(previous, 1));
                ASSERT_LE(checkpoint.frame, many.frameCount + 1);
                EXPECT_TRUE(checkpoint.position.synced);
                EXPECT_EQ(checkpoint.position.offset, ends[static_cast<std::size_t>(checkpoint.frame - 2)])
                    << "checkpoint of frame " << checkpoint.frame;
                EXPECT_EQ(checkpoint.audioBytes, bytesTo[static_cast<std::size_t>(checkpoint.frame - 2)])
                    << "checkpoint of frame " << checkpoint.frame;
                previous = checkpoint.frame;
            }

            // However the stretches joined, the checkpoints stay spread over the whole
            // stream, so that a walk from the last one before any frame is short: with
            // room for 16, no gap (from the start, between two, to the end) is wider
            // than a few sixteenths of the stream.
            const CountSplit few{stretch, threads, 16};
            StreamFacts sparse;
            ASSERT_TRUE(AnalyseStream(fd, sparse, &few).Ok());
            EXPECT_LE(sparse.checkpoints.size(), std::size_t{16});
            std::int64_t widest = 0, at = 1;
            for (const StreamFacts::Checkpoint& checkpoint : sparse.checkpoints) {
                widest = std::max(widest, checkpoint.frame - at);
                at = checkpoint.frame;
            }
            widest = std::max(widest, sparse.frameCount + 1 - at);
            EXPECT_LE(widest, 6 * sparse.frameCount / 16 + 128) << "of " << sparse.frameCount << " frames";
        }
    }
    ::close(fd);
}

} // namespace korvane::test
