/*
 * Converts the retarget configuration record to and from JSON text. Writing runs
 * writeRetargetConfig, then toJson of the record, which nests toJson of each axis order and joint
 * mapping; floatToJson writes any non-finite float as 0. Reading runs readRetargetConfig, which
 * parses the text and then calls fromJson, a chain of member readers joined by &&. The first key
 * that fails stops the chain and leaves its message in error, and a reader whose key is absent
 * leaves its member as it was. The result is built in a fresh default record and moved into the
 * caller's record only after every check passes.
 */
#include "retarget/RetargetConfig.h"

#include "robot/RotationMath.h"

#include "engine/src/core/Log.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace oru {
namespace {

using json = nlohmann::json;

// A float widened to double for the file; a non-finite value would make the file unreadable
// (JSON has no NaN or infinity), so it is written as 0 and said so.
json floatToJson(float value, std::string_view key) {
    if (!std::isfinite(value)) {
        ILX_WARN("writeRetargetConfig: \"{}\" is {}, written as 0", key, value);
        // Example: a NaN "hipsHeight" logs one warning and is stored as 0.0, so the written text
        // still parses.
        return json(0.0);
    }
    // Widening float to double is exact, so reading the value back with a float cast gives the
    // same float.
    return json(static_cast<double>(value));
}

// Reals and integers are interchangeable, and a boolean reads as 0 or 1. A finite real
// beyond the float range is refused rather than converted (that conversion is undefined).
bool jsonToFloat(const json& value, float& out) {
    switch (value.type()) {
    case json::value_t::boolean:
        out = value.get<bool>() ? 1.0f : 0.0f;
        return true;
    case json::value_t::number_integer:
        // A large integer rounds to the nearest float: 16777217 reads as 16777216.
        out = static_cast<float>(value.get<int64_t>());
        return true;
    case json::value_t::number_unsigned:
        out = static_cast<float>(value.get<uint64_t>());
        return true;
    case json::value_t::number_float: {
        const double real = value.get<double>();
        // Example: 1e39 is refused, while 3.4e38 passes. A non-finite double is not caught by this
        // test and is cast through.
        if (std::isfinite(real) && std::fabs(real) > static_cast<double>(FLT_MAX))
            return false;
        out = static_cast<float>(real);
        return true;
    }
    default:
        return false;
    }
}

// A real is truncated toward zero; it must then fit 32 bits, and NaN or infinity never fits.
bool jsonToInt32(const json& value, int32_t& out) {
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    switch (value.type()) {
    case json::value_t::boolean:
        out = value.get<bool>() ? 1 : 0;
        return true;
    case json::value_t::number_integer: {
        const int64_t integer = value.get<int64_t>();
        // A signed integer outside the int32 range is refused, not wrapped: 3000000000 fails.
        if (integer < lowest || integer > highest)
            return false;
        out = static_cast<int32_t>(integer);
        return true;
    }
    case json::value_t::number_unsigned: {
        const uint64_t integer = value.get<uint64_t>();
        // An unsigned value is only ever compared against the top of the range, so it cannot wrap
        // to a negative int32.
        if (integer > static_cast<uint64_t>(highest))
            return false;
        out = static_cast<int32_t>(integer);
        return true;
    }
    case json::value_t::number_float: {
        // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double truncated = std::trunc(value.get<double>());
        // Both comparisons are false for NaN, so the negated test refuses it. Infinities fall
        // outside the range.
        if (!(truncated >= static_cast<double>(lowest) && truncated <= static_cast<double>(highest)))
            return false;
        out = static_cast<int32_t>(truncated);
        return true;
    }
    default:
        return false;
    }
}

// Member readers: a missing key leaves `out` alone; a present key must convert.
bool readFloat(const json& object, const char* key, float& out, std::string& error) {
    const auto found = object.find(key);
    // A missing key returns true before any conversion. On a failed conversion `out` is left
    // unwritten and only the message is set.
    if (found == object.end() || jsonToFloat(*found, out))
        return true;
    error = fmt::format("\"{}\" must be a number within the float range", key);
    return false;
}

bool readInt32(const json& object, const char* key, int32_t& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end() || jsonToInt32(*found, out))
        return true;
    error = fmt::format("\"{}\" must be a number within the 32-bit integer range", key);
    return false;
}

bool readBool(const json& object, const char* key, bool& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    // Stricter than the number readers: 0 or 1 is refused here, even though a boolean is accepted
    // where a number is expected.
    if (!found->is_boolean()) {
        error = fmt::format("\"{}\" must be true or false", key);
        return false;
    }
    out = found->get<bool>();
    return true;
}

bool readString(const json& object, const char* key, std::string& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_string()) {
        error = fmt::format("\"{}\" must be a string", key);
        return false;
    }
    out = found->get<std::string>();
    return true;
}

bool readOrder(const json& object, const char* key, AxisOrder& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    // A present order object starts from 0, 0, 0: its missing axis keys read as 0.
    AxisOrder order;
    // The inner message is prefixed with this key, giving, for example, "wristOrder": "axis2" must
    // be a number within the 32-bit integer range.
    if (!fromJson(*found, order, error)) {
        error = fmt::format("\"{}\": {}", key, error);
        return false;
    }
    // The member changes only when the whole order object converted.
    out = order;
    return true;
}

bool readNames(const json& object, const char* key, std::vector<std::string>& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_array()) {
        error = fmt::format("\"{}\" must be an array of strings", key);
        return false;
    }
    // Names are gathered in a local vector, so `out` changes only when every element is a string.
    std::vector<std::string> names;
    names.reserve(found->size());
    for (size_t i = 0; i < found->size(); ++i) {
        const json& name = (*found)[i];
        if (!name.is_string()) {
            // The message carries the index of the failing element, e.g. "urdfJointNames"[2] must
            // be a string.
            error = fmt::format("\"{}\"[{}] must be a string", key, i);
            return false;
        }
        names.push_back(name.get<std::string>());
    }
    out = std::move(names);
    return true;
}

bool readMappings(const json& object, const char* key, std::vector<JointMapping>& out, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_array()) {
        error = fmt::format("\"{}\" must be an array of mapping objects", key);
        return false;
    }
    std::vector<JointMapping> mappings;
    mappings.reserve(found->size());
    for (size_t i = 0; i < found->size(); ++i) {
        // Each element starts from JointMapping's defaults (sign 1, limits of about ±pi). Keys
        // missing inside an element therefore take those defaults, unlike an order object, whose
        // missing axes read as 0.
        JointMapping mapping;
        if (!fromJson((*found)[i], mapping, error)) {
            // Nested messages stack, e.g. "retargetJoints"[3]: "sign" must be a number within the
            // 32-bit integer range.
            error = fmt::format("\"{}\"[{}]: {}", key, i, error);
            return false;
        }
        mappings.push_back(std::move(mapping));
    }
    out = std::move(mappings);
    return true;
}

// Comes first in each fromJson chain, so the member readers only ever look up keys in an object.
bool requireObject(const json& value, std::string_view what, std::string& error) {
    if (value.is_object())
        return true;
    error = fmt::format("{} must be a JSON object", what);
    return false;
}

// Logged once per load: the solver skips the groups decomposed with such an order.
void warnAboutInvalidAxisOrders(const RetargetConfig& config) {
    // shoulderOrder is not in this list, so a bad code there is never reported.
    const std::pair<const char*, const AxisOrder*> usedOrders[] = {
        {"wristOrder", &config.wristOrder}, {"hipOrder", &config.hipOrder},
        {"ankelOrder", &config.ankelOrder}, {"spineOrder", &config.spineOrder},
        {"headOrder", &config.headOrder},
    };
    std::string invalid;
    for (const auto& [key, order] : usedOrders) {
        if (isValidAxisOrder(*order))
            continue;
        // The separator goes only before entries after the first, e.g. "hipOrder (2, 1, 5),
        // headOrder (0, 3, 1)".
        invalid += fmt::format("{}{} ({}, {}, {})", invalid.empty() ? "" : ", ", key, order->axis1,
                               order->axis2, order->axis3);
    }
    // Only a warning: the record is still accepted.
    if (!invalid.empty())
        ILX_WARN("retarget configuration: axis codes outside 0..2 in {}; the joints decomposed "
                 "with these orders are left unwritten",
                 invalid);
}

} // namespace

bool isValidAxisOrder(const AxisOrder& order) {
    // Forwards the three codes to the overload included from RotationMath.
    return isValidAxisOrder(order.axis1, order.axis2, order.axis3);
}

json toJson(const AxisOrder& order) {
    json value = json::object();
    // Axis codes are written unchecked, so a code outside 0..2 survives a save.
    value["axis1"] = order.axis1;
    value["axis2"] = order.axis2;
    value["axis3"] = order.axis3;
    return value;
}

json toJson(const JointMapping& mapping) {
    json value = json::object();
    // rawJoint and sign are written as plain integers, so jsonToInt32 reads them back through its
    // integer branch.
    value["rawJoint"] = mapping.rawJoint;
    value["retargetJoint"] = mapping.retargetJoint;
    value["offset"] = floatToJson(mapping.offset, "offset");
    value["sign"] = mapping.sign;
    value["min"] = floatToJson(mapping.min, "min");
    value["max"] = floatToJson(mapping.max, "max");
    value["maxSpeed"] = floatToJson(mapping.maxSpeed, "maxSpeed");
    value["useSpeedLimit"] = mapping.useSpeedLimit;
    value["useAngleLimit"] = mapping.useAngleLimit;
    return value;
}

json toJson(const RetargetConfig& config) {
    json value = json::object();
    // Keys must match fromJson's exactly, including the "hipsWith" and "ankelOrder" spellings;
    // renaming one side alone drops that member on the next load.
    value["hipsWith"] = floatToJson(config.hipsWith, "hipsWith");
    value["hipsHeight"] = floatToJson(config.hipsHeight, "hipsHeight");
    value["legLength"] = floatToJson(config.legLength, "legLength");
    value["ankleHeight"] = floatToJson(config.ankleHeight, "ankleHeight");
    value["shoulderAngle"] = floatToJson(config.shoulderAngle, "shoulderAngle");
    // lowerBodyMode is written as it stands; no range is enforced on either side.
    value["lowerBodyMode"] = config.lowerBodyMode;
    value["useSpeedLimit"] = config.useSpeedLimit;
    value["useAngleLimit"] = config.useAngleLimit;
    value["moveSpeed"] = floatToJson(config.moveSpeed, "moveSpeed");
    value["rotateSpeed"] = floatToJson(config.rotateSpeed, "rotateSpeed");
    value["bendStartAngle"] = floatToJson(config.bendStartAngle, "bendStartAngle");
    value["bendMaxAngle"] = floatToJson(config.bendMaxAngle, "bendMaxAngle");
    value["bendScale"] = floatToJson(config.bendScale, "bendScale");
    value["hipMax"] = floatToJson(config.hipMax, "hipMax");
    value["hipMin"] = floatToJson(config.hipMin, "hipMin");
    value["slideThresholdMax"] = floatToJson(config.slideThresholdMax, "slideThresholdMax");
    value["slideThresholdMin"] = floatToJson(config.slideThresholdMin, "slideThresholdMin");
    value["slideHeightMin"] = floatToJson(config.slideHeightMin, "slideHeightMin");
    value["slideHeightMax"] = floatToJson(config.slideHeightMax, "slideHeightMax");
    value["slideHeightInit"] = floatToJson(config.slideHeightInit, "slideHeightInit");
    value["slideSpeed"] = floatToJson(config.slideSpeed, "slideSpeed");
    // handMode is a float, so it goes through floatToJson like the other reals.
    value["handMode"] = floatToJson(config.handMode, "handMode");
    value["dataSmooth"] = config.dataSmooth;
    // Only a scale that does something is written, so files of projects that never set one
    // stay as they were, byte for byte.
    if (config.rootScale != 1.0f)
        value["rootScale"] = floatToJson(config.rootScale, "rootScale");
    value["shoulderOrder"] = toJson(config.shoulderOrder);
    value["wristOrder"] = toJson(config.wristOrder);
    value["hipOrder"] = toJson(config.hipOrder);
    value["ankelOrder"] = toJson(config.ankelOrder);
    value["spineOrder"] = toJson(config.spineOrder);
    value["headOrder"] = toJson(config.headOrder);
    // The array is created even when there are no names, so the key is always present in the
    // written text.
    value["urdfJointNames"] = json::array();
    for (const std::string& name : config.urdfJointNames)
        value["urdfJointNames"].push_back(name);
    value["retargetJoints"] = json::array();
    for (const JointMapping& mapping : config.retargetJoints)
        value["retargetJoints"].push_back(toJson(mapping));
    return value;
}

bool fromJson(const json& value, AxisOrder& out, std::string& error) {
    // Axes are read in order, and the first bad one names itself in the error.
    return requireObject(value, "an axis order", error) && readInt32(value, "axis1", out.axis1, error) &&
           readInt32(value, "axis2", out.axis2, error) && readInt32(value, "axis3", out.axis3, error);
}

bool fromJson(const json& value, JointMapping& out, std::string& error) {
    // Reads the same keys toJson writes for a mapping; a key added on one side must be added on
    // the other.
    return requireObject(value, "a joint mapping", error) &&
           readInt32(value, "rawJoint", out.rawJoint, error) &&
           readString(value, "retargetJoint", out.retargetJoint, error) &&
           readFloat(value, "offset", out.offset, error) && readInt32(value, "sign", out.sign, error) &&
           readFloat(value, "min", out.min, error) && readFloat(value, "max", out.max, error) &&
           readFloat(value, "maxSpeed", out.maxSpeed, error) &&
           readBool(value, "useSpeedLimit", out.useSpeedLimit, error) &&
           readBool(value, "useAngleLimit", out.useAngleLimit, error);
}

bool fromJson(const json& value, RetargetConfig& out, std::string& error) {
    // hipShift appears in neither this chain nor toJson, so it always keeps its default across a
    // save and a load.
    return requireObject(value, "the configuration", error) &&
           readFloat(value, "hipsWith", out.hipsWith, error) &&
           readFloat(value, "hipsHeight", out.hipsHeight, error) &&
           readFloat(value, "legLength", out.legLength, error) &&
           readFloat(value, "ankleHeight", out.ankleHeight, error) &&
           readFloat(value, "shoulderAngle", out.shoulderAngle, error) &&
           readInt32(value, "lowerBodyMode", out.lowerBodyMode, error) &&
           readBool(value, "useSpeedLimit", out.useSpeedLimit, error) &&
           readBool(value, "useAngleLimit", out.useAngleLimit, error) &&
           readFloat(value, "moveSpeed", out.moveSpeed, error) &&
           readFloat(value, "rotateSpeed", out.rotateSpeed, error) &&
           readFloat(value, "bendStartAngle", out.bendStartAngle, error) &&
           readFloat(value, "bendMaxAngle", out.bendMaxAngle, error) &&
           readFloat(value, "bendScale", out.bendScale, error) &&
           readFloat(value, "hipMax", out.hipMax, error) && readFloat(value, "hipMin", out.hipMin, error) &&
           readFloat(value, "slideThresholdMax", out.slideThresholdMax, error) &&
           readFloat(value, "slideThresholdMin", out.slideThresholdMin, error) &&
           readFloat(value, "slideHeightMin", out.slideHeightMin, error) &&
           readFloat(value, "slideHeightMax", out.slideHeightMax, error) &&
           readFloat(value, "slideHeightInit", out.slideHeightInit, error) &&
           readFloat(value, "slideSpeed", out.slideSpeed, error) &&
           readFloat(value, "handMode", out.handMode, error) &&
           readBool(value, "dataSmooth", out.dataSmooth, error) &&
           readFloat(value, "rootScale", out.rootScale, error) &&
           readOrder(value, "shoulderOrder", out.shoulderOrder, error) &&
           readOrder(value, "wristOrder", out.wristOrder, error) &&
           readOrder(value, "hipOrder", out.hipOrder, error) &&
           readOrder(value, "ankelOrder", out.ankelOrder, error) &&
           readOrder(value, "spineOrder", out.spineOrder, error) &&
           readOrder(value, "headOrder", out.headOrder, error) &&
           readNames(value, "urdfJointNames", out.urdfJointNames, error) &&
           readMappings(value, "retargetJoints", out.retargetJoints, error);
}

std::string writeRetargetConfig(const RetargetConfig& config) {
    // nlohmann::json keeps object members in a std::map, so keys come out in byte order.
    return toJson(config).dump(4, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

bool readRetargetConfig(std::string_view text, RetargetConfig& out, std::string& error) {
    json document;
    try {
        // With exceptions on and comments off, a comment or trailing text raises parse_error.
        document = json::parse(text.begin(), text.end(), /*cb=*/nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
    } catch (const json::parse_error& e) {
        // e.byte gives the position in the text where parsing stopped.
        error = fmt::format("not a single valid JSON value (at byte {})", e.byte);
        return false;
    } catch (const json::exception&) {
        // A number too large for a double ends up here.
        error = "a number in the text is out of range";
        return false;
    }
    // A fresh record means keys missing from the text take the struct defaults, not whatever the
    // caller's record held before.
    RetargetConfig fresh;
    if (!fromJson(document, fresh, error))
        return false;
    // The negated comparison refuses NaN along with 0 and negatives, and isfinite refuses
    // +infinity. Examples: 0 and -1 fail, 0.5 passes.
    if (!(fresh.rootScale > 0.0f) || !std::isfinite(fresh.rootScale)) {
        error = "\"rootScale\" must be a number greater than 0";
        return false;
    }
    // The warning comes only after every check has passed, so a refused file logs no axis warning.
    warnAboutInvalidAxisOrders(fresh);
    // The caller's record is replaced only on success, so any failure above leaves it untouched.
    out = std::move(fresh);
    return true;
}

} // namespace oru
