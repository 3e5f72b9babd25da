#include "output/JsonTextWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace oru {
namespace {

// Bytes the library copies unchanged in a string: printable ASCII but the quote and the
// backslash. Anything else (control bytes, non-ASCII, invalid UTF-8) goes the library's way.
bool isPlainAsciiByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7e && byte != '"' && byte != '\\';
}

// The same test on eight bytes at once (the byte-wise tests of "Bit Twiddling Hacks": each
// is exact for whether any byte matches).
bool arePlainAsciiBytes(std::uint64_t x) {
    constexpr std::uint64_t ones = ~std::uint64_t{0} / 255;
    constexpr std::uint64_t highs = ones * 0x80;
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below20 = (x - ones * 0x20) & ~x & highs;
    const std::uint64_t above7e = ((x + ones * (127 - 0x7e)) | x) & highs;
    return (below20 | above7e | hasZero(x ^ (ones * '"')) | hasZero(x ^ (ones * '\\'))) == 0;
}

bool isPlainAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (!arePlainAsciiBytes(word))
            return false;
    }
    for (; i < text.size(); ++i)
        if (!isPlainAsciiByte(text[i]))
            return false;
    return true;
}

// The buffer size the library's serializer gives its number formatter.
constexpr std::size_t kNumberRoom = 64;

} // namespace

JsonTextWriter::JsonTextWriter(std::string& out, bool compact, NumberTextCache* numberCache)
    : out_(out), used_(out.size()), compact_(compact), numberCache_(numberCache) {
    // Spare room up to the capacity already there: text is then written in place, with no
    // size bookkeeping per byte.
    out_.resize(std::max(out_.capacity(), used_ + 256));
}

void JsonTextWriter::grow(std::size_t bytes) {
    out_.resize(std::max(2 * out_.size(), used_ + bytes));
}

void JsonTextWriter::put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
}

void JsonTextWriter::newlineAndIndent() {
    const std::size_t indent = static_cast<std::size_t>(depth_) * 4;
    char* p = room(1 + indent);
    *p = '\n';
    std::memset(p + 1, ' ', indent);
    used_ += 1 + indent;
}

void JsonTextWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0)
        return;
    // An array element.
    beginItem();
}

void JsonTextWriter::beginItem() {
    const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
    if (hasItems_ & bit)
        put(',');
    hasItems_ |= bit;
    if (!compact_)
        newlineAndIndent();
}

void JsonTextWriter::open(char bracket) {
    beforeValue();
    assert(depth_ < kMaxDepth && "JsonTextWriter: nested too deep");
    put(bracket);
    ++depth_;
    hasItems_ &= ~(std::uint64_t{1} << (depth_ - 1));
}

void JsonTextWriter::close(char bracket) {
    assert(depth_ > 0 && "JsonTextWriter: close without open");
    const bool hadItems = (hasItems_ >> (depth_ - 1)) & 1u;
    --depth_;
    // The library writes an empty container as {} or [] in both forms.
    if (hadItems && !compact_)
        newlineAndIndent();
    put(bracket);
}

void JsonTextWriter::beginObject() { open('{'); }
void JsonTextWriter::endObject() { close('}'); }
void JsonTextWriter::beginArray() { open('['); }
void JsonTextWriter::endArray() { close(']'); }

void JsonTextWriter::key(std::string_view name) {
    assert(depth_ > 0 && !afterKey_ && "JsonTextWriter::key(): not at a member");
    beginItem();
    string(name);
    put(compact_ ? std::string_view(":") : std::string_view(": "));
    afterKey_ = true;
}

void JsonTextWriter::string(std::string_view text) {
    // A byte the library would escape or replace sends the whole string its way.
    if (isPlainAscii(text)) {
        char* p = room(text.size() + 2);
        p[0] = '"';
        std::memcpy(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        used_ += text.size() + 2;
        return;
    }
    put(nlohmann::json(std::string(text)).dump(-1, ' ', /*ensure_ascii=*/false,
                                               nlohmann::json::error_handler_t::replace));
}

void JsonTextWriter::value(double number) {
    beforeValue();
    if (!std::isfinite(number)) {
        put("null");
        return;
    }
    char* p = room(kNumberRoom);
    if (numberCache_ == nullptr) {
        used_ = static_cast<std::size_t>(nlohmann::detail::to_chars(p, p + kNumberRoom, number) - out_.data());
        return;
    }
    NumberTextCache::Entry& cached = numberCache_->at(numberPlace_++);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    if (cached.length != 0 && cached.bits == bits) {
        // Copied whole (a fixed size the compiler inlines); only its length counts.
        std::memcpy(p, cached.text.data(), cached.text.size());
        used_ += cached.length;
        return;
    }
    // The library's own formatter, with the buffer size its serializer uses.
    const char* end = nlohmann::detail::to_chars(p, p + kNumberRoom, number);
    const auto length = static_cast<std::size_t>(end - p);
    if (length <= cached.text.size()) {
        std::memcpy(cached.text.data(), p, length);
        cached.length = static_cast<std::uint8_t>(length);
        cached.bits = bits;
    } else {
        cached.length = 0;
    }
    used_ += length;
}

void JsonTextWriter::value(std::int64_t number) {
    beforeValue();
    char* p = room(24);
    const auto result = std::to_chars(p, p + 24, number);
    used_ += static_cast<std::size_t>(result.ptr - p);
}

void JsonTextWriter::value(std::string_view text) {
    beforeValue();
    string(text);
}

void JsonTextWriter::null() {
    beforeValue();
    put("null");
}

} // namespace oru
