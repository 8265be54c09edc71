// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/GainDialog.h"

#include "resources/CommandNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace korvane {

using namespace platform;

namespace {

// A number and nothing else but spaces around it; nothing for an empty text.
std::optional<double> NumberOf(const std::string& text)
{
    const std::string::size_type begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::nullopt;
    // For " -3 " begin is 1 and the last character that is not a space is at 2, so 2 + 1 - 1 = 2
    // characters are kept: "-3".
    const std::string trimmed = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    const double value = std::strtod(trimmed.c_str(), &end);
    // "3dB" stops the parse before the terminator; "inf" and "nan" parse without error and are
    // refused by isfinite.
    if (*end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

} // namespace

std::optional<GainRequest> ReadGainRequest(const std::string& decibels, const std::string& loudness)
{
    // Equal means both blank or both filled, and neither case tells which field is meant.
    if (Blank(decibels) == Blank(loudness))
        return std::nullopt;
    const bool normalize = Blank(decibels);
    const std::optional<double> value = NumberOf(normalize ? loudness : decibels);
    if (!value)
        return std::nullopt;
    return GainRequest{normalize, *value};
}

GainDialog::GainDialog(Window* parent, std::optional<GainRequest>& request) : Dialog(parent, "GAIN"), request_(request)
{
    request_.reset();
}

void GainDialog::Ok()
{
    request_ = ReadGainRequest(GetDlgItemText(this, ID_GAIN_DECIBELS, 30), GetDlgItemText(this, ID_GAIN_LOUDNESS, 30));
    if (!request_) {
        MessageBox(Parent(), "Type a gain in dB or a loudness in LUFS to normalise to !", "Error", MB_ICONHAND);
        // The dialog stays open with both texts in place, so the user can correct them.
        return;
    }
    EndDialog(0);
}

void GainDialog::Cancel()
{
    request_.reset();
    EndDialog(0);
}

std::optional<GainRequest> RunGainDialog(Window* owner)
{
    Application* app = Application::Current();
    if (!app)
        return std::nullopt;
    std::optional<GainRequest> request;
    if (app->ExecDialog(std::make_unique<GainDialog>(owner, request)) < 0)
        return std::nullopt;
    // Ok and Cancel both end the dialog with 0, so only the content of the request tells them
    // apart.
    return request;
}

} // namespace korvane
