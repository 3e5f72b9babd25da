#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

// The texts of the numbers a writer wrote last time, by their place in the text (the n-th
// number written). A stream of records of one layout writes most numbers at the same place
// frame after frame, and many of them unchanged (a bone's offset from its parent, a joint at
// rest): such a number is copied instead of formatted again. Keyed by the number's bits, so a
// changed number or another layout only misses. One cache per thread.
class NumberTextCache {
public:
    struct Entry {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;   // 0: empty
        std::array<char, 23> text{};
    };
    // The entry for the number at `place`, made when new.
    Entry& at(std::size_t place) {
        if (place >= entries_.size())
            entries_.resize(place + 1);
        return entries_[place];
    }

private:
    std::vector<Entry> entries_;
};

// Writes JSON text straight into a string, byte for byte as nlohmann::json's dump() writes
// the same value with ensure_ascii off and the "replace" error handler: compact (indent -1)
// or pretty with four spaces per level. Numbers use the library's own shortest round-trip
// formatter; strings take a fast path when they are plain printable ASCII and go through the
// library otherwise, so escapes and the U+FFFD replacement of invalid UTF-8 are the library's.
// It exists because building the intermediate json object costs more than the text itself.
//
// The text is appended to `out`. While the writer works, `out` holds spare room after the
// text; text() is the text so far, and finish() (or the destructor) trims `out` to it.
//
// The caller keeps the structure well formed: key() only inside an object and before each
// member's value, values inside arrays without keys.
class JsonTextWriter {
public:
    JsonTextWriter(std::string& out, bool compact, NumberTextCache* numberCache = nullptr);
    ~JsonTextWriter() { finish(); }
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(double number);  // non-finite: null
    void value(std::int64_t number);
    void value(std::string_view text);
    void null();

    std::string_view text() const { return std::string_view(out_.data(), used_); }
    // Trims `out` to the text; writing may go on afterwards.
    void finish() { out_.resize(used_); }

private:
    void beforeValue();
    // The separator before a member or an element of the innermost container: a comma after
    // its first item, then (indented form) a new line.
    void beginItem();
    void open(char bracket);
    void close(char bracket);
    void newlineAndIndent();
    void string(std::string_view text);
    // Room for `bytes` more bytes of text; the place to write them.
    char* room(std::size_t bytes) {
        if (out_.size() - used_ < bytes)
            grow(bytes);
        return out_.data() + used_;
    }
    void grow(std::size_t bytes);
    void put(char c) { *room(1) = c; ++used_; }
    void put(std::string_view text);

    static constexpr int kMaxDepth = 64;

    std::string& out_;
    std::size_t used_;            // bytes of out_ that are text
    bool compact_;
    NumberTextCache* numberCache_;
    std::size_t numberPlace_ = 0; // numbers written so far
    int depth_ = 0;
    std::uint64_t hasItems_ = 0;  // bit d: the container at depth d+1 has at least one item
    bool afterKey_ = false;
};

} // namespace oru
