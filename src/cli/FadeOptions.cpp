// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FadeOptions.h"

namespace korvane::cli {

// The times stay as typed until the caller knows the stream's rate; a fade that was not asked for
// becomes a length of 0 samples. At 44100 Hz, a fade-in of 2 seconds is 88200 samples.
FadeEdit FadeRequest::Edit(int rate) const
{
    return FadeEdit(in ? SampleAtTime(*in, rate) : 0, out ? SampleAtTime(*out, rate) : 0, curve);
}

// Each time goes through the same sample conversion as in Edit, so the line tells the length
// applied. Without fades the text is empty, and callers can append it unconditionally.
std::string FadeRequest::Text(int rate) const
{
    std::string text;
    if (in)
        text += ", fade-in " + SamplesDurationText(SampleAtTime(*in, rate), rate);
    if (out)
        text += ", fade-out " + SamplesDurationText(SampleAtTime(*out, rate), rate);
    return text;
}

std::optional<FadeRequest> ReadFades(const Invocation& invocation)
{
    FadeRequest request;
    // The pointers let one loop fill both fields; an option not given leaves its field empty.
    for (auto [option, time] : {std::pair{"--fade-in", &request.in}, std::pair{"--fade-out", &request.out}})
        if (std::optional<std::string> text = invocation.Value(option)) {
            *time = ParseTypedTime(*text);
            if (!*time) {
                Report(TypedTimeFormsText);
                return std::nullopt;
            }
        }
    if (std::optional<std::string> curve = invocation.Value("--fade-curve")) {
        if (*curve != "amplitude" && *curve != "db") {
            Report("--fade-curve is amplitude or db, not '" + PrintableName(*curve) + "'");
            return std::nullopt;
        }
        request.curve = *curve == "db" ? FadeCurve::Decibels : FadeCurve::Amplitude;
    }
    // A curve alone does not count as a fade here.
    if (request.Any() && !invocation.ExactFrames()) {
        Report("a fade changes the gain of frames, which needs the exact frames; leave out --frames=pattern");
        return std::nullopt;
    }
    return request;
}

} // namespace korvane::cli
