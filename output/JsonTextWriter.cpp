#include "output/JsonTextWriter.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

namespace oru {
namespace {

// Bytes the library copies unchanged in a string: printable ASCII but the quote and the
// backslash. Anything else (control bytes, non-ASCII, invalid UTF-8) goes the library's way.
bool isPlainAscii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\')
            return false;
    }
    return true;
}

} // namespace

void JsonTextWriter::newlineAndIndent() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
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
        out_ += ',';
    hasItems_ |= bit;
    if (!compact_)
        newlineAndIndent();
}

void JsonTextWriter::open(char bracket) {
    beforeValue();
    assert(depth_ < kMaxDepth && "JsonTextWriter: nested too deep");
    out_ += bracket;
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
    out_ += bracket;
}

void JsonTextWriter::beginObject() { open('{'); }
void JsonTextWriter::endObject() { close('}'); }
void JsonTextWriter::beginArray() { open('['); }
void JsonTextWriter::endArray() { close(']'); }

void JsonTextWriter::key(std::string_view name) {
    assert(depth_ > 0 && !afterKey_ && "JsonTextWriter::key(): not at a member");
    beginItem();
    string(name);
    out_.append(compact_ ? ":" : ": ");
    afterKey_ = true;
}

void JsonTextWriter::string(std::string_view text) {
    if (isPlainAscii(text)) {
        out_ += '"';
        out_.append(text);
        out_ += '"';
        return;
    }
    out_.append(nlohmann::json(std::string(text)).dump(-1, ' ', /*ensure_ascii=*/false,
                                                       nlohmann::json::error_handler_t::replace));
}

void JsonTextWriter::value(double number) {
    beforeValue();
    if (!std::isfinite(number)) {
        out_.append("null");
        return;
    }
    // The library's own formatter, with the buffer size its serializer uses.
    std::array<char, 64> buffer;
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void JsonTextWriter::value(std::int64_t number) {
    beforeValue();
    std::array<char, 24> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    out_.append(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
}

void JsonTextWriter::value(std::string_view text) {
    beforeValue();
    string(text);
}

void JsonTextWriter::null() {
    beforeValue();
    out_.append("null");
}

} // namespace oru
