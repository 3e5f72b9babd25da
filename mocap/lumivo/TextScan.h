#pragma once

#include <string_view>

namespace lumivo {

// Small locale-free text helpers shared by the stream readers.

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Without leading and trailing spaces, tabs, CR and LF.
std::string_view trimmed(std::string_view text);

// ASCII case-insensitive equality.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

enum class NumberScan { Ok, NotANumber, NotFinite };

// The whole token as a double (an optional leading '+' is accepted). NotFinite for nan, inf
// and values beyond the double range; value is set only when Ok.
NumberScan scanNumber(std::string_view token, double& value);
// scanNumber() == Ok.
bool parseDouble(std::string_view token, double& value);
// The whole token as a decimal integer within [min, max]; false otherwise.
bool parseInteger(std::string_view token, long long min, long long max, long long& value);

} // namespace lumivo
