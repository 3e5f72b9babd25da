#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace ilx {

// 64-bit FNV-1a, fed field by field: hashing a whole struct would read its padding bytes,
// whose values are unspecified, so equal keys could hash differently.
class Fnv1a {
public:
    template <typename T>
        requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    Fnv1a& add(T value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char byte : bytes) {
            mix(byte);
        }
        return *this;
    }
    Fnv1a& add(std::string_view text) {
        for (char c : text) {
            mix(static_cast<unsigned char>(c));
        }
        return add(text.size()); // keeps ("ab","c") apart from ("a","bc")
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(unsigned char byte) {
        hash_ ^= byte;
        hash_ *= 1099511628211ull;
    }

    std::uint64_t hash_ = 14695981039346656037ull;
};

} // namespace ilx
