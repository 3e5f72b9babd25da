#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace oru {

// Number and text checks for robot description attributes. Numbers are read with
// std::from_chars, so the user's locale never changes them ("1.57" stays 1.57 under a German
// locale), and the whole token must be the number: "1.5abc", "1,5", "nan" and "inf" are refused.

// One finite number, surrounding ASCII white space allowed, an optional leading '+'.
std::optional<double> parseFiniteNumber(std::string_view text);

// White-space separated finite numbers; nothing when a token is not one or the count differs
// from `count`.
std::optional<std::vector<double>> parseFiniteNumbers(std::string_view text, std::size_t count);

// Well-formed UTF-8: no overlong forms, surrogates or code points beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace oru
