/*
 * Parses a BVH motion file line by line, moving through four sections in order: hierarchy,
 * "Frames:", "Frame Time:" and then one line of numbers per frame. Hierarchy lines are split into
 * tokens, with braces separated from words. The moment "MOTION" is seen, HierarchyParser turns
 * those tokens into joints and their channel layout, which sets how many values every frame line
 * must hold. Alongside the parsed data, the clip keeps the header and frame lines as text. The
 * first problem stops parsing, and a message with its line number goes to `error`.
 */
#include "tools/replay_server/BvhClip.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace oru::replay {

namespace {

// `text` views the input passed to parseBvhClip, so tokens must not outlive that call. Joint names
// are copied into std::string.
struct Token {
    std::string_view text;
    int line = 0;  // 1-based line in the file
};

// '\n' is absent because lines are split on it. '\r' is present, so CRLF files trim cleanly.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks separate fields, so "  a \t b " gives {"a", "b"} and a blank line gives none.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// from_chars does not take a leading '+', which some writers put before exponents' mantissas.
bool parseNumber(std::string_view text, double& out) {
    // One leading '+' is dropped, so "+1.5" parses but "++1" does not.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars also accepts "inf" and "nan", so this check is what rejects them.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(out);
}

std::optional<BvhChannel> channelFromName(std::string_view name) {
    // Channel names are matched without regard to case, as writers differ.
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // After lowering, "XROTATION" and "Xrotation" both match here.
    if (lower == "xposition") return BvhChannel::Xposition;
    if (lower == "yposition") return BvhChannel::Yposition;
    if (lower == "zposition") return BvhChannel::Zposition;
    if (lower == "xrotation") return BvhChannel::Xrotation;
    if (lower == "yrotation") return BvhChannel::Yrotation;
    if (lower == "zrotation") return BvhChannel::Zrotation;
    return std::nullopt;
}

std::string atLine(int line) { return " (line " + std::to_string(line) + ")"; }

// Recursive descent over the hierarchy tokens. Joints are appended in depth-first pre-order, so a
// parent's index is always lower than its children's. Each joint also records where its channels
// start in a frame line.
class HierarchyParser {
public:
    HierarchyParser(std::vector<Token> tokens, BvhClip& clip, std::string& error)
        : tokens_(std::move(tokens)), clip_(clip), error_(error) {}

    bool parse() {
        // Several ROOT blocks may follow one another; each starts a tree with parent −1.
        if (!expect("HIERARCHY")) return false;
        while (position_ < tokens_.size()) {
            if (!expect("ROOT")) return false;
            if (!parseJoint(-1)) return false;
        }
        if (clip_.joints.empty()) return fail("the hierarchy has no joint", lastLine());
        return true;
    }

private:
    bool parseJoint(int parent) {
        if (position_ >= tokens_.size()) return fail("a joint name is missing", lastLine());
        BvhJoint joint;
        // Whatever token follows ROOT or JOINT is taken as the name.
        joint.name = std::string(tokens_[position_++].text);
        joint.parent = parent;
        // A joint without CHANNELS still gets the offset its channels would have had. For example,
        // a root with 6 channels followed by a child with 3 gives firstChannel 0 and 6, and
        // channelCount 9.
        joint.firstChannel = clip_.channelCount;
        const int index = static_cast<int>(clip_.joints.size());
        clip_.joints.push_back(joint);
        if (!expect("{")) return false;
        while (true) {
            if (position_ >= tokens_.size()) return fail("a '}' is missing", lastLine());
            const Token token = tokens_[position_++];
            if (token.text == "}") return true;
            if (token.text == "OFFSET") {
                glm::dvec3 offset{0.0};
                if (!readVector(offset)) return false;
                // Written through the index because the recursive parseJoint calls push_back into
                // `joints`, which can reallocate and leave a reference to this joint dangling.
                clip_.joints[index].offset = offset;
            } else if (token.text == "CHANNELS") {
                if (!readChannels(index)) return false;
            } else if (token.text == "JOINT") {
                if (!parseJoint(index)) return false;
            } else if (token.text == "End") {
                // An End Site must be exactly "Site { OFFSET x y z }". Its offset is read and
                // discarded, and no joint is made for it.
                if (!expect("Site") || !expect("{") || !expect("OFFSET")) return false;
                glm::dvec3 ignored{0.0};
                if (!readVector(ignored) || !expect("}")) return false;
            } else {
                return fail("unexpected \"" + std::string(token.text) + "\"", token.line);
            }
        }
    }

    bool readVector(glm::dvec3& out) {
        for (int i = 0; i < 3; ++i) {
            if (position_ >= tokens_.size()) return fail("an OFFSET value is missing", lastLine());
            const Token token = tokens_[position_++];
            if (!parseNumber(token.text, out[i])) {
                return fail("bad OFFSET value \"" + std::string(token.text) + "\"", token.line);
            }
        }
        return true;
    }

    bool readChannels(int jointIndex) {
        if (position_ >= tokens_.size()) return fail("the CHANNELS count is missing", lastLine());
        const Token countToken = tokens_[position_++];
        int count = 0;
        const auto result = std::from_chars(countToken.text.data(),
                                            countToken.text.data() + countToken.text.size(), count);
        if (result.ec != std::errc() || result.ptr != countToken.text.data() + countToken.text.size() ||
            count < 0 || count > 6) {
            return fail("bad CHANNELS count \"" + std::string(countToken.text) + "\"",
                        countToken.line);
        }
        BvhJoint& joint = clip_.joints[jointIndex];
        if (!joint.channels.empty()) return fail("a second CHANNELS line", countToken.line);
        // Set again here because nested JOINTs parsed before this CHANNELS line have already taken
        // channels.
        joint.firstChannel = clip_.channelCount;
        for (int i = 0; i < count; ++i) {
            if (position_ >= tokens_.size()) return fail("a channel name is missing", lastLine());
            const Token token = tokens_[position_++];
            const std::optional<BvhChannel> channel = channelFromName(token.text);
            if (!channel) {
                return fail("unknown channel \"" + std::string(token.text) + "\"", token.line);
            }
            joint.channels.push_back(*channel);
        }
        clip_.channelCount += count;
        return true;
    }

    // Consumes the token even on a mismatch, so the error quotes both the expected and the found
    // word.
    bool expect(std::string_view word) {
        if (position_ >= tokens_.size()) {
            return fail("\"" + std::string(word) + "\" is missing", lastLine());
        }
        const Token token = tokens_[position_++];
        if (token.text != word) {
            return fail("expected \"" + std::string(word) + "\", found \"" +
                            std::string(token.text) + "\"",
                        token.line);
        }
        return true;
    }

    bool fail(const std::string& what, int line) {
        error_ = what + atLine(line);
        return false;
    }

    int lastLine() const { return tokens_.empty() ? 1 : tokens_.back().line; }

    std::vector<Token> tokens_;
    size_t position_ = 0;
    BvhClip& clip_;
    std::string& error_;
};

} // namespace

std::optional<BvhClip> parseBvhClip(std::string_view text, std::string& error) {
    BvhClip clip;
    std::vector<Token> hierarchyTokens;
    enum class Section { Hierarchy, Frames, FrameTime, Values } section = Section::Hierarchy;
    int lineNumber = 0;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view rawLine = withoutTrailingBlanks(text.substr(lineStart, lineEnd - lineStart));
        const std::string_view line = trimmed(rawLine);
        // The last line may lack a '\n'. Blank lines are still counted, so the line numbers in
        // errors match the file.
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (line.empty()) continue;

        switch (section) {
        case Section::Hierarchy:
            // Compared after trimming and case-sensitively. The MOTION line goes into `headerText`
            // but not into `hierarchyText`.
            if (line == "MOTION") {
                section = Section::Frames;
                clip.headerText += "MOTION\n";
                break;
            }
            // Splits braces off words, so "Hips{" gives "Hips" and "{", and "}}" gives "}" and
            // "}".
            for (std::string_view field : splitFields(line)) {
                // "{" and "}" may stick to a word in hand-written files.
                while (!field.empty()) {
                    const size_t brace = field.find_first_of("{}");
                    if (brace == std::string_view::npos) {
                        hierarchyTokens.push_back({field, lineNumber});
                        break;
                    }
                    if (brace > 0) hierarchyTokens.push_back({field.substr(0, brace), lineNumber});
                    hierarchyTokens.push_back({field.substr(brace, 1), lineNumber});
                    field.remove_prefix(brace + 1);
                }
            }
            // The header keeps its indentation, so clients see the file as it is.
            clip.headerText.append(rawLine).append("\n");
            clip.hierarchyText.append(rawLine).append("\n");
            break;
        case Section::Frames:
            // Only the prefix is checked; the line itself is kept in `headerText` as written.
            if (!line.starts_with("Frames:")) {
                error = "expected \"Frames:\"" + atLine(lineNumber);
                return std::nullopt;
            }
            clip.headerText.append(line).append("\n");
            section = Section::FrameTime;
            break;
        case Section::FrameTime: {
            if (!line.starts_with("Frame Time:")) {
                error = "expected \"Frame Time:\"" + atLine(lineNumber);
                return std::nullopt;
            }
            const std::string_view value = trimmed(line.substr(std::string_view("Frame Time:").size()));
            // The frame interval is this time on the steady clock: a vanishing one would play
            // frames back to back without end, a huge one does not fit the clock.
            if (!parseNumber(value, clip.frameTimeS) || !(clip.frameTimeS >= kMinFrameTimeS) ||
                clip.frameTimeS > kMaxFrameTimeS) {
                error = "bad frame time \"" + std::string(value) + "\" (seconds, 1e-6 to 60)" + atLine(lineNumber);
                return std::nullopt;
            }
            clip.headerText.append(line).append("\n");
            section = Section::Values;
            break;
        }
        case Section::Values: {
            const std::vector<std::string_view> fields = splitFields(line);
            // For example, with channelCount 9, a line of 8 numbers stops here with "a frame has 8
            // values, the hierarchy 9".
            if (static_cast<int>(fields.size()) != clip.channelCount) {
                error = "a frame has " + std::to_string(fields.size()) + " values, the hierarchy " +
                        std::to_string(clip.channelCount) + atLine(lineNumber);
                return std::nullopt;
            }
            for (std::string_view field : fields) {
                double value = 0.0;
                if (!parseNumber(field, value)) {
                    error = "bad frame value \"" + std::string(field) + "\"" + atLine(lineNumber);
                    return std::nullopt;
                }
                // Frame f's channel c lands at f × channelCount + c, since every accepted line
                // adds exactly channelCount values.
                clip.frameValues.push_back(value);
            }
            clip.frameLines.emplace_back(line);
            break;
        }
        }
        // Runs once, on the iteration that read MOTION. A successful parse leaves at least one
        // joint, so the condition is false afterwards.
        if (section == Section::Frames && clip.joints.empty()) {
            if (!HierarchyParser(std::move(hierarchyTokens), clip, error).parse()) {
                return std::nullopt;
            }
            hierarchyTokens.clear();
        }
    }
    // The text ended before any frame line was reached.
    if (section != Section::Values) {
        error = section == Section::Hierarchy ? "\"MOTION\" is missing"
                                              : "\"Frames:\" or \"Frame Time:\" is missing";
        return std::nullopt;
    }
    if (clip.frameLines.empty()) {
        error = "the file has no frame";
        return std::nullopt;
    }
    return clip;
}

std::optional<BvhClip> loadBvhClip(const std::filesystem::path& path, std::string& error) {
    // Binary mode passes '\r' through unchanged; the line trimming removes it.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::optional<BvhClip> clip = parseBvhClip(content.str(), error);
    // Prefixes the path so the message says which file failed.
    if (!clip) error = path.string() + ": " + error;
    return clip;
}

} // namespace oru::replay
