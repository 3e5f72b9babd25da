#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oru {

// Writes JSON text straight into a string, byte for byte as nlohmann::json's dump() writes
// the same value with ensure_ascii off and the "replace" error handler: compact (indent -1)
// or pretty with four spaces per level. Numbers use the library's own shortest round-trip
// formatter; strings take a fast path when they are plain printable ASCII and go through the
// library otherwise, so escapes and the U+FFFD replacement of invalid UTF-8 are the library's.
// It exists because building the intermediate json object costs more than the text itself.
//
// The caller keeps the structure well formed: key() only inside an object and before each
// member's value, values inside arrays without keys.
class JsonTextWriter {
public:
    JsonTextWriter(std::string& out, bool compact) : out_(out), compact_(compact) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(double number);  // non-finite: null
    void value(std::int64_t number);
    void value(std::string_view text);
    void null();

private:
    void beforeValue();
    // The separator before a member or an element of the innermost container: a comma after
    // its first item, then (indented form) a new line.
    void beginItem();
    void open(char bracket);
    void close(char bracket);
    void newlineAndIndent();
    void string(std::string_view text);

    static constexpr int kMaxDepth = 64;

    std::string& out_;
    bool compact_;
    int depth_ = 0;
    std::uint64_t hasItems_ = 0;  // bit d: the container at depth d+1 has at least one item
    bool afterKey_ = false;
};

} // namespace oru
