#pragma once

#include <string_view>

namespace ilx {

// The readable name of a type ("ilx::Transform"), for log messages. Taken from the
// compiler's function signature text, so it costs nothing at run time.
template <class T>
constexpr std::string_view typeName() {
    std::string_view signature = __PRETTY_FUNCTION__;
    const std::string_view marker = "T = ";
    const std::size_t start = signature.find(marker);
    if (start == std::string_view::npos)
        return "component";
    signature.remove_prefix(start + marker.size());
    const std::size_t end = signature.find_first_of(";]");
    return end == std::string_view::npos ? signature : signature.substr(0, end);
}

} // namespace ilx
