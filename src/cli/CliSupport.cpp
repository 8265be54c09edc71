// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CliSupport.h"

#include "engine/support/TextEncodings.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace korvane::cli {

void Report(std::string_view text)
{
    std::string line;
    line.append(ProgramName).append(": ").append(text).append("\n");
    // The line is put together first and handed over in one call, rather than written piece by
    // piece.
    std::fputs(line.c_str(), stderr);
}

// The error is an errno value handed in by the caller, so calls made since the failure cannot
// change the reason told. Only the name is escaped; the verb goes in as it is.
void ReportSystemError(std::string_view verb, std::string_view name, int error)
{
    std::string text;
    text.append("cannot ")
        .append(verb)
        .append(" ")
        .append(PrintableName(name))
        .append(": ")
        .append(std::strerror(error));
    Report(text);
}

void ReportAbout(std::string_view name, std::string_view text)
{
    std::string line;
    line.append(PrintableName(name)).append(": ").append(text);
    Report(line);
}

void ReportNotRegular(std::string_view name) { Report(NotRegularText(PrintableName(name))); }

void Warn(std::string_view name, std::string_view text)
{
    std::string line = "warning: ";
    line.append(PrintableName(name)).append(": ").append(text);
    Report(line);
}

std::string PrintableName(std::string_view name)
{
    std::string text;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Doubling keeps a name that holds a backslash and an n apart from one that holds a real
        // newline.
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\t')
            text += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            // The longest escape, such as \x1b, takes four characters and the ending zero, so it
            // fits in 8.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else
            text += c;
    }
    return text;
}

std::optional<std::int32_t> ParseFrameNumber(std::string_view text)
{
    // from_chars takes a minus sign but no plus, so a leading plus is removed by hand.
    bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    // Without the second test "+-5" would lose its plus and be read as -5.
    if (text.empty() || (plus && text.front() == '-'))
        return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: 2147483648 sets the error, while "12x" parses as 12 but stops before
    // the end.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    // Each turn handles one whole UTF-8 sequence and removes it from the front.
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.front());
        std::size_t length = Utf8SequenceLength(text);
        // A length of 0 means that no valid sequence starts here. One byte is replaced and
        // skipped, so the loop moves on and tries again at the next byte.
        if (length == 0) {
            json += "\\ufffd";
            length = 1;
        } else if (c == '"') {
            json += "\\\"";
        } else if (c == '\\') {
            json += "\\\\";
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            // The sequence is copied whole, so a character of several bytes is never split.
            json.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    json += '"';
    return json;
}

} // namespace korvane::cli
