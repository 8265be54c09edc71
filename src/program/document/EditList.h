// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The document's edits of its source: the parts of the source's played timeline it
// keeps, in order, as the user cut pieces out, with every earlier state for Undo
// and every undone one for Redo. The source itself is never changed: the edited
// document is written from it as a cut that keeps those spans.

#include "engine/edit/CutPlan.h"

#include <climits>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

// Samples [from, to) of the source's played timeline that the document keeps.
struct KeptSpan {
    std::int64_t from = 0, to = 0;
    std::int64_t Length() const { return to - from; }
    friend bool operator==(const KeptSpan&, const KeptSpan&) = default;
};

// Samples [from, to) of the edited document made louder by `steps` gain steps of
// the source's layer (negative: quieter).
struct GainSpan {
    std::int64_t from = 0, to = 0;
    int steps = 0;
    friend bool operator==(const GainSpan&, const GainSpan&) = default;
};

class EditList {
public:
    // The whole source of `length` samples, no step to undo or redo, and saved.
    void Reset(std::int64_t length);

    const std::vector<KeptSpan>& Kept() const { return state_.kept; }
    // The fades: the samples the document fades in over at its start and out over
    // at its end (0: none).
    std::int64_t FadeIn() const { return state_.fadeIn; }
    std::int64_t FadeOut() const { return state_.fadeOut; }
    // Fades the first `samples` in, or the last out, as one step; false, and nothing
    // changed, when that is what it does already or the document is shorter.
    bool SetFadeIn(std::int64_t samples);
    bool SetFadeOut(std::int64_t samples);
    // The gain changes, in the order they were made; each holds to the document's
    // samples, which a later cut moves with it.
    const std::vector<GainSpan>& Gains() const { return state_.gains; }
    // Samples [from, to) of the document louder by `steps`, as one step; false, and
    // nothing changed, when the range holds no sample of it or `steps` is 0.
    bool AddGain(std::int64_t from, std::int64_t to, int steps);
    // The gain steps of the samples [from, to) of the document: the lowest and the
    // highest of the steps the gain changes give them together.
    std::pair<int, int> GainStepsWithin(std::int64_t from, std::int64_t to) const;
    // Samples [from, to) of the document in pieces of one sum of gain steps each,
    // in order.
    std::vector<GainSpan> GainPieces(std::int64_t from, std::int64_t to) const;
    // Whether the document is its whole source, unfaded, with one gain change over
    // all of it (the sum of the changes that cover it whole): those steps, else none.
    std::optional<int> WholeGain() const;
    // The samples of the edited document.
    std::int64_t Length() const;
    // Whether the document differs from its whole source: shorter (cuts only ever
    // take samples out), faded or with a gain changed.
    bool Edited() const;
    // Whether it differs from what it was when it was opened or last saved.
    bool Unsaved() const { return !(state_ == saved_); }
    void MarkSaved() { saved_ = state_; }

    // Cuts samples [from, to) of the edited document out, as one step; false, and
    // nothing changed, when the range holds no sample of it.
    bool Delete(std::int64_t from, std::int64_t to);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // One step back or forward; false when there is none.
    bool Undo();
    bool Redo();

    // The source sample that sample `edited` of the document plays (edited clamped
    // to the document; the end maps to the end of the last span kept).
    std::int64_t SourceSample(std::int64_t edited) const;
    // The spans of the source that samples [from, to) of the document play, in order.
    std::vector<KeptSpan> SourceSpans(std::int64_t from, std::int64_t to) const;

    // The spans of the source that samples [from, to) of the document play, as the
    // engine's cut takes the parts it keeps (WriteKept in FrameEngine.h).
    std::vector<SampleSpan> KeptSpans(std::int64_t from = 0, std::int64_t to = INT64_MAX) const;

private:
    // What one step changes: the spans kept, the fades and the gain changes.
    struct State {
        std::vector<KeptSpan> kept;
        std::int64_t fadeIn = 0, fadeOut = 0;
        std::vector<GainSpan> gains;
        friend bool operator==(const State&, const State&) = default;
    };
    void Step(State next);
    State state_, saved_;
    std::vector<State> undo_, redo_;
    std::int64_t sourceLength_ = 0;
};

} // namespace korvane
