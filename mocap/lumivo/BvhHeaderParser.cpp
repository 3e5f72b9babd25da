/*
 * Parses the BVH header into a BvhSkeleton. TokenCursor splits the text into tokens, and
 * parseBvhHeader dispatches on keywords in one loop, with openJoints as the stack of joints whose
 * braces are still open. Joints are appended as they appear, so a parent's index is always below
 * its children's. After MOTION each joint gets its slice of the frame values and the lines that
 * follow are checked. Any fault returns at once with errorCode and errorText set and an empty
 * skeleton; keywords compare case-insensitively.
 */
#include "mocap/lumivo/BvhHeaderParser.h"

#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/TextScan.h"

#include <cmath>
#include <optional>
#include <vector>

namespace lumivo {
namespace {

constexpr double kMaxAbsValue = 1e6;

// Walks the hierarchy text token by token. A token is '{', '}' or a run of other non-blank
// characters; ROOT and JOINT read the rest of their line as the name.
class TokenCursor {
public:
    explicit TokenCursor(std::string_view text) : text_(text) {}

    // Braces are tokens of their own even when attached to text: "Hips{" yields "Hips", then "{".
    // An empty view means the text is used up, and callers treat it as a fault or as the end.
    std::string_view next() {
        while (pos_ < text_.size() && (isBlank(text_[pos_]) || isLineEnd(text_[pos_])))
            ++pos_;
        if (pos_ >= text_.size())
            return {};
        const std::size_t begin = pos_;
        if (text_[pos_] == '{' || text_[pos_] == '}')
            return text_.substr(pos_++, 1);
        while (pos_ < text_.size() && !isBlank(text_[pos_]) && !isLineEnd(text_[pos_]) && text_[pos_] != '{' &&
               text_[pos_] != '}')
            ++pos_;
        return text_.substr(begin, pos_ - begin);
    }

    // The rest of the current line, trimmed; the cursor moves to the line end.
    std::string_view restOfLine() {
        // Starts right after the keyword, so trimming removes the blank before the name.
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && !isLineEnd(text_[pos_]))
            ++pos_;
        return trimmed(text_.substr(begin, pos_ - begin));
    }

    std::string_view remaining() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<BvhChannel> channelFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, BvhChannel> kNames[] = {
        {"Xposition", BvhChannel::Xposition}, {"Yposition", BvhChannel::Yposition},
        {"Zposition", BvhChannel::Zposition}, {"Xrotation", BvhChannel::Xrotation},
        {"Yrotation", BvhChannel::Yrotation}, {"Zrotation", BvhChannel::Zrotation},
    };
    // Matching ignores case, so "XROTATION" is accepted.
    for (const auto& [text, channel] : kNames)
        if (equalsNoCase(name, text))
            return channel;
    return std::nullopt;
}

BvhHeaderResult failure(std::uint32_t code, std::string text) {
    BvhHeaderResult result;
    result.errorCode = code;
    result.errorText = std::move(text);
    return result;
}

BvhHeaderResult malformed(std::string text) {
    return failure(LMX_ERROR_HEADER_MALFORMED, std::move(text));
}

bool readNumber(TokenCursor& cursor, double& value) {
    // NaN fails the comparison and infinity exceeds the bound, so both are rejected along with
    // values past 1e6.
    return parseDouble(cursor.next(), value) && std::fabs(value) <= kMaxAbsValue;
}

// The lines after MOTION: "Frames:" and "Frame Time:", nothing else.
std::optional<std::string> readMotionLines(std::string_view text, double& frameTimeS) {
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !isLineEnd(text[end]))
            ++end;
        const std::string_view line = trimmed(text.substr(0, end));
        // The line and one line-end character are removed; any further line-end character gives an
        // empty line, which is skipped.
        text.remove_prefix(end < text.size() ? end + 1 : end);
        // The count on the "Frames:" line is not checked here.
        if (line.empty() || startsWithNoCase(line, "Frames:"))
            continue;
        if (startsWithNoCase(line, "Frame Time:")) {
            double value = 0.0;
            // "Frame Time:" is 11 characters long, so the value starts at 11. A negative or
            // oversized time is refused, and a later Frame Time line overrides an earlier one.
            if (!parseDouble(trimmed(line.substr(11)), value) || value < 0.0 || value > kMaxAbsValue)
                return std::string("bad Frame Time");
            frameTimeS = value;
            continue;
        }
        return "unexpected line after MOTION: " + std::string(line.substr(0, 40));
    }
    return std::nullopt;
}

} // namespace

BvhHeaderResult parseBvhHeader(std::string_view text) {
    TokenCursor cursor(text);
    if (!equalsNoCase(cursor.next(), "HIERARCHY"))
        return malformed("header does not start with HIERARCHY");

    BvhSkeleton skeleton;
    std::vector<int> openJoints; // joints whose '{' is open, innermost last
    int channelTotal = 0;
    bool motionSeen = false;

    while (!motionSeen) {
        const std::string_view token = cursor.next();
        if (token.empty())
            return malformed("header ends before MOTION");

        if (equalsNoCase(token, "ROOT") || equalsNoCase(token, "JOINT")) {
            const bool isRoot = equalsNoCase(token, "ROOT");
            // ROOT is allowed only with no open joint and JOINT only inside one, so several ROOTs
            // may follow each other, each with parent -1.
            if (isRoot != openJoints.empty())
                return malformed(isRoot ? "ROOT inside a joint" : "JOINT outside a ROOT");
            std::string_view name = cursor.restOfLine();
            bool braceOnLine = false;
            // The name is the whole rest of the line, spaces included, and a trailing brace on
            // that line is split off: "JOINT Left Arm {" names "Left Arm".
            if (!name.empty() && name.back() == '{') {
                name = trimmed(name.substr(0, name.size() - 1));
                braceOnLine = true;
            }
            if (name.empty())
                return malformed("joint without a name");
            if (!braceOnLine && cursor.next() != "{")
                return malformed("no '{' after joint " + std::string(name));
            // The limit is checked before the push, so the skeleton never exceeds kMaxBvhJoints
            // joints.
            if (static_cast<int>(skeleton.joints.size()) >= kMaxBvhJoints)
                return failure(LMX_ERROR_HEADER_TOO_LARGE, "more than 1024 joints");
            BvhJoint joint;
            joint.name = std::string(name);
            joint.parent = isRoot ? -1 : openJoints.back();
            skeleton.joints.push_back(std::move(joint));
            openJoints.push_back(static_cast<int>(skeleton.joints.size()) - 1);
        } else if (equalsNoCase(token, "End")) {
            if (openJoints.empty())
                return malformed("End Site outside a joint");
            if (!equalsNoCase(cursor.next(), "Site") || cursor.next() != "{")
                return malformed("bad End Site");
            // An end site only closes a chain; its offset is read and dropped.
            for (std::string_view inner = cursor.next(); inner != "}"; inner = cursor.next()) {
                double ignored = 0.0;
                if (!equalsNoCase(inner, "OFFSET") || !readNumber(cursor, ignored) || !readNumber(cursor, ignored) ||
                    !readNumber(cursor, ignored))
                    return malformed("bad End Site");
            }
        } else if (equalsNoCase(token, "OFFSET")) {
            if (openJoints.empty())
                return malformed("OFFSET outside a joint");
            // A repeated OFFSET overwrites the joint's previous one.
            auto& offset = skeleton.joints[static_cast<std::size_t>(openJoints.back())].offsetCm;
            for (double& component : offset)
                if (!readNumber(cursor, component))
                    return malformed("bad OFFSET in joint " + skeleton.joints[static_cast<std::size_t>(openJoints.back())].name);
        } else if (equalsNoCase(token, "CHANNELS")) {
            if (openJoints.empty())
                return malformed("CHANNELS outside a joint");
            BvhJoint& joint = skeleton.joints[static_cast<std::size_t>(openJoints.back())];
            long long count = 0;
            // A second CHANNELS line after one with channels is refused. The count must lie
            // between 0 and kMaxBvhChannelsPerJoint before it indexes joint.channels.
            if (joint.channelCount != 0 || !parseInteger(cursor.next(), 0, kMaxBvhChannelsPerJoint, count))
                return malformed("bad CHANNELS in joint " + joint.name);
            for (long long i = 0; i < count; ++i) {
                const auto channel = channelFromName(cursor.next());
                if (!channel)
                    return malformed("unknown channel in joint " + joint.name);
                joint.channels[static_cast<std::size_t>(i)] = *channel;
            }
            // channelCount is set only after every channel name has parsed.
            joint.channelCount = static_cast<int>(count);
        } else if (token == "}") {
            if (openJoints.empty())
                return malformed("unbalanced '}'");
            openJoints.pop_back();
        } else if (equalsNoCase(token, "MOTION")) {
            if (!openJoints.empty())
                return malformed("MOTION inside a joint");
            // MOTION must end its line.
            if (!cursor.restOfLine().empty())
                return malformed("text after MOTION");
            motionSeen = true;
        } else {
            return malformed("unexpected token " + std::string(token.substr(0, 40)));
        }
    }

    if (skeleton.joints.empty())
        return malformed("header without joints");
    // Values are laid out in joint order: Hips with 6 channels and Spine with 3 give firstValue 0
    // and 6 and a valueCount of 9, the order in which a frame line carries them.
    for (BvhJoint& joint : skeleton.joints) {
        joint.firstValue = channelTotal;
        channelTotal += joint.channelCount;
    }
    skeleton.valueCount = static_cast<std::size_t>(channelTotal);
    // Whatever follows the MOTION line may contain only Frames and Frame Time lines and blank
    // lines.
    if (auto error = readMotionLines(cursor.remaining(), skeleton.frameTimeS))
        return malformed(*error);

    BvhHeaderResult result;
    result.skeleton = std::move(skeleton);
    return result;
}

} // namespace lumivo
