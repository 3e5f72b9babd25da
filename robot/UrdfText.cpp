/*
 * Checks attribute text for the robot description reader. Numbers go through trim, an optional '+'
 * strip and std::from_chars, and parseFiniteNumbers splits on white space and passes each token to
 * parseFiniteNumber. isValidUtf8 walks the bytes one encoded character at a time and stops at the
 * first bad one.
 */
#include "robot/UrdfText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace oru {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<double> parseFiniteNumber(std::string_view text) {
    text = trim(text);
    // std::from_chars takes a '-' but no '+', so the '+' is dropped here; without the check after
    // it "+-1" would come out as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') // "+-1": one sign only
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The token must be used up and finite: "1.5abc" stops early, "inf" and "nan" parse but fail
    // std::isfinite, and a value too large for double gives an error.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<double>> parseFiniteNumbers(std::string_view text, std::size_t count) {
    std::vector<double> values;
    values.reserve(count);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i == text.size())
            break;
        std::size_t end = i;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        // A token beyond `count` refuses at once: "1 2 3" with count 2 fails on "3" before parsing
        // it.
        if (values.size() == count)
            return std::nullopt;
        const std::optional<double> value = parseFiniteNumber(text.substr(i, end - i));
        if (!value)
            return std::nullopt;
        values.push_back(*value);
        i = end;
    }
    if (values.size() != count)
        return std::nullopt;
    return values;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        // 0xC0 and 0xC1 are left out because they only ever start overlong two-byte forms, and
        // leads above 0xF4 start code points past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Example: E0 80 80 gives 0 < 0x800 and is overlong; ED A0 80 gives 0xD800, a surrogate.
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

} // namespace oru
