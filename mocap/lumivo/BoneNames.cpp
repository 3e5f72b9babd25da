/*
 * Maps BVH joint names to avatar tags through one alias map keyed by boneNameKey. The map is built
 * once on first use: the table's own names first, then the single aliases, then the right-side and
 * left-side aliases. Because emplace never replaces an existing key, an earlier entry wins over
 * any later alias with the same key. avatarTagForBvhName strips scope prefixes, then retries with
 * leading name parts dropped until a key matches.
 */
#include "mocap/lumivo/BoneNames.h"

#include "retarget/SkeletonTables.h"

#include <unordered_map>

namespace lumivo {
namespace {

using Aliases = std::unordered_map<std::string, int>;

void addSide(Aliases& aliases, bool right) {
    using namespace oru::bone;
    // Short forms use the one-letter side prefix ("rshldr") and long forms the side word
    // ("leftupperarm"). The keys are written in lower case because lookups go through boneNameKey.
    const std::string x = right ? "r" : "l";
    const std::string side = right ? "right" : "left";
    const auto tag = [right](int rightTag, int leftTag) { return right ? rightTag : leftTag; };
    const auto add = [&aliases](const std::string& key, int t) { aliases.emplace(key, t); };

    for (const char* name : {"collar", "clavicle"}) {
        add(x + name, tag(RightShoulder, LeftShoulder));
        add(side + name, tag(RightShoulder, LeftShoulder));
    }
    for (const char* name : {"shldr", "shldrbend", "upperarm"})
        add(x + name, tag(RightArm, LeftArm));
    add(side + "upperarm", tag(RightArm, LeftArm));
    for (const char* name : {"forearm", "forearmbend", "lowerarm"})
        add(x + name, tag(RightForeArm, LeftForeArm));
    add(side + "lowerarm", tag(RightForeArm, LeftForeArm));
    add(x + "hand", tag(RightHand, LeftHand));
    for (const char* name : {"thigh", "thighbend", "upperleg"})
        add(x + name, tag(RightUpLeg, LeftUpLeg));
    add(side + "upperleg", tag(RightUpLeg, LeftUpLeg));
    add(side + "thigh", tag(RightUpLeg, LeftUpLeg));
    for (const char* name : {"shin", "calf", "lowerleg"})
        add(x + name, tag(RightLeg, LeftLeg));
    add(side + "lowerleg", tag(RightLeg, LeftLeg));
    add(side + "shin", tag(RightLeg, LeftLeg));
    add(x + "foot", tag(RightFoot, LeftFoot));

    struct Finger {
        const char* names[2];
        int rightFirst;
        int leftFirst;
    };
    const Finger fingers[] = {
        {{"thumb", nullptr}, RightHandThumb1, LeftHandThumb1},
        {{"index", nullptr}, RightHandIndex1, LeftHandIndex1},
        {{"mid", "middle"}, RightHandMiddle1, LeftHandMiddle1},
        {{"ring", nullptr}, RightHandRing1, LeftHandRing1},
        {{"pinky", nullptr}, RightHandPinky1, LeftHandPinky1},
    };
    // Each finger name yields keys numbered 1 to 3, mapped to consecutive tags; on the left side
    // both "lmiddle2" and "lmid2" map to LeftHandMiddle1 + 1.
    for (const Finger& finger : fingers)
        for (const char* name : finger.names)
            if (name)
                for (int segment = 0; segment < 3; ++segment)
                    add(x + name + std::to_string(segment + 1), tag(finger.rightFirst, finger.leftFirst) + segment);
}

const Aliases& aliases() {
    static const Aliases table = [] {
        using namespace oru::bone;
        Aliases result;
        // Table names go in first, so no alias can take over a key a table name already owns.
        for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag)
            result.emplace(boneNameKey(oru::kAvatarBoneNames[static_cast<std::size_t>(tag)]), tag);
        const std::pair<const char*, int> single[] = {
            {"hip", Hips},           {"pelvis", Hips},        {"abdomen", Spine},   {"abdomenlower", Spine},
            {"abdomenupper", Spine1}, {"abdomen2", Spine1},   {"chest", Spine2},    {"chestupper", Spine2},
            {"necklower", Neck},     {"neckupper", Neck1},    {"neck2", Neck1},
            // The hand bones of a widely used public motion corpus: the in-hand bone, the first
            // thumb bone and, in an older release, the index finger's first bone. Its
            // LHipJoint, RHipJoint and LowerBack stay unmapped and fold into their children.
            {"leftfingerbase", LeftInHandIndex}, {"rightfingerbase", RightInHandIndex},
            {"lthumb", LeftHandThumb1},          {"rthumb", RightHandThumb1},
            {"lfingers", LeftHandIndex1},        {"rfingers", RightHandIndex1},
        };
        for (const auto& [key, tag] : single)
            result.emplace(key, tag);
        addSide(result, true);
        addSide(result, false);
        return result;
    }();
    return table;
}

bool isNameSeparator(char c) {
    return c == '_' || c == ' ' || c == '-' || c == '.';
}

} // namespace

std::string boneNameKey(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    // Only ASCII letters and digits survive, with upper case folded: "Left_Fore-Arm.01" becomes
    // "leftforearm01".
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

int avatarTagForBvhName(std::string_view bvhName) {
    // Everything up to the last ':' or '|' is a namespace or path prefix, so "mixamorig:Hips" is
    // looked up as "Hips".
    const std::size_t scope = bvhName.find_last_of(":|");
    if (scope != std::string_view::npos)
        bvhName.remove_prefix(scope + 1);
    const Aliases& table = aliases();
    // For example, "Bip01 Pelvis" misses as "bip01pelvis"; the part before the first separator is
    // then dropped, and "Pelvis" matches the "pelvis" alias for Hips. Each pass removes at least
    // one character, so the loop ends.
    while (!bvhName.empty()) {
        const auto found = table.find(boneNameKey(bvhName));
        if (found != table.end())
            return found->second;
        std::size_t separator = 0;
        while (separator < bvhName.size() && !isNameSeparator(bvhName[separator]))
            ++separator;
        // With no separator left, there is no shorter suffix to try.
        if (separator >= bvhName.size())
            break;
        bvhName.remove_prefix(separator + 1);
    }
    return -1;
}

} // namespace lumivo
