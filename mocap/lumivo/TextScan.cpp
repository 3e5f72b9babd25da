/*
 * Locale-free text helpers: trimming, ASCII case folding, and whole-token number parsing on
 * std::from_chars, which ignores the locale. scanNumber() also accepts a leading '+' and sorts
 * out-of-range values: underflow becomes 0, while overflow, nan and inf become NotFinite.
 */
#include "mocap/lumivo/TextScan.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace lumivo {

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // An all-blank line gives an empty view; " x\r\n" becomes "x".
    while (begin < end && (isBlank(text[begin]) || isLineEnd(text[begin])))
        ++begin;
    while (end > begin && (isBlank(text[end - 1]) || isLineEnd(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

namespace {
char lowerAscii(char c) {
    // Only A-Z are folded, so bytes outside ASCII compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

NumberScan scanNumber(std::string_view token, double& value) {
    // from_chars refuses a leading '+', which some exporters write.
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
        token.remove_prefix(1);
    if (token.empty())
        return NumberScan::NotANumber;
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (end != token.data() + token.size())
        return NumberScan::NotANumber;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone either way; a negative exponent means an underflow,
        // which is harmlessly 0, anything else an overflow.
        const std::size_t exponent = token.find_first_of("eE");
        // "1e-400" gives 0.0 with Ok; "1e400" gives NotFinite.
        if (exponent != std::string_view::npos && exponent + 1 < token.size() && token[exponent + 1] == '-') {
            value = 0.0;
            return NumberScan::Ok;
        }
        return NumberScan::NotFinite;
    }
    if (error != std::errc{})
        return NumberScan::NotANumber;
    // from_chars accepts "inf" and "nan", so those arrive here as parsed values.
    if (!std::isfinite(parsed))
        return NumberScan::NotFinite;
    value = parsed;
    return NumberScan::Ok;
}

bool parseDouble(std::string_view token, double& value) {
    return scanNumber(token, value) == NumberScan::Ok;
}

bool parseInteger(std::string_view token, long long min, long long max, long long& value) {
    // Same '+' handling as scanNumber(); values beyond long long come back as result_out_of_range
    // and are refused like those outside [min, max].
    if (token.size() > 1 && token[0] == '+' && token[1] != '-')
        token.remove_prefix(1);
    long long parsed = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (token.empty() || error != std::errc{} || end != token.data() + token.size() || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

} // namespace lumivo
