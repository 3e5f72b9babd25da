// Writes the project's own motion clips, "calm.bvh" and "legs.bvh", into a folder:
//   vornix-make-clips <output folder>
// Both clips use one skeleton whose joints are exactly the avatar bone table's, in the table's
// order (which is a depth-first walk of the humanoid hierarchy), in a Y-up T-pose facing +Z,
// about 175 cm tall, lengths in centimetres. The clips are plain BVH: the root has the channels
// Xposition Yposition Zposition Zrotation Xrotation Yrotation, every other joint Zrotation
// Xrotation Yrotation, angles in degrees. Each clip runs 10 s at 60 frames per second and ends
// where it began, so it loops without a jump.

#include "retarget/SkeletonTables.h"

#include <glm/vec3.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

using oru::kAvatarBoneCount;
namespace bone = oru::bone;

constexpr int kFramesPerSecond = 60;
constexpr int kClipFrameCount = 600;  // 10 s; frame 600 would equal frame 0
constexpr double kPi = std::numbers::pi;

// One joint of the clip skeleton. Offsets are in centimetres in the parent's frame.
struct ClipJoint {
    int parent = -1;            // index into the bone table, -1 for the root
    glm::dvec3 offsetCm{0.0};   // from the parent joint, rest pose
    bool hasEndSite = false;    // a leaf: its tip is written as an End Site
    glm::dvec3 endSiteCm{0.0};  // from this joint to its tip
};

// One frame: the root position and, per joint, the channel values in channel order
// (Z, X, Y rotation in degrees; BVH composes them as Rz * Rx * Ry).
struct ClipPose {
    glm::dvec3 rootPositionCm{0.0, 0.0, 0.0};
    std::array<glm::dvec3, kAvatarBoneCount> zxyDeg{};
};

using ClipSkeleton = std::array<ClipJoint, kAvatarBoneCount>;

// Mirror of a right-side offset to the left side (the character faces +Z, its right is -X).
glm::dvec3 mirrored(glm::dvec3 offsetCm) { return {-offsetCm.x, offsetCm.y, offsetCm.z}; }

void setJoint(ClipSkeleton& skeleton, int index, int parent, glm::dvec3 offsetCm) {
    skeleton[index].parent = parent;
    skeleton[index].offsetCm = offsetCm;
}

void setEndSite(ClipSkeleton& skeleton, int index, glm::dvec3 endSiteCm) {
    skeleton[index].hasEndSite = true;
    skeleton[index].endSiteCm = endSiteCm;
}

// One finger chain (in-hand bone or first finger bone, then two more) of the right hand,
// mirrored to the left hand.
struct FingerRecipe {
    int rightFirst;                   // first bone of the chain on the right side
    int leftFirst;                    // same on the left side
    int boneCount;                    // 3 for the thumb, 4 with the in-hand bone
    std::array<glm::dvec3, 4> offsetsCm;  // right side, from the hand then bone to bone
    glm::dvec3 tipCm;                 // right side, from the last bone to the finger tip
};

ClipSkeleton buildSkeleton() {
    ClipSkeleton skeleton{};
    // Hips carry a zero offset; their height (96 cm) comes from the position channels.
    setJoint(skeleton, bone::Hips, -1, {0.0, 0.0, 0.0});
    // Legs: hip joints 4 cm below and 9 cm beside the hips, thigh and shin 42 cm each, ankle
    // 8 cm above the ground, foot tip 15 cm forward on the ground.
    for (bool right : {true, false}) {
        const int upLeg = right ? bone::RightUpLeg : bone::LeftUpLeg;
        const glm::dvec3 hipOffsetCm{-9.0, -4.0, 0.0};
        setJoint(skeleton, upLeg, bone::Hips, right ? hipOffsetCm : mirrored(hipOffsetCm));
        setJoint(skeleton, upLeg + 1, upLeg, {0.0, -42.0, 0.0});
        setJoint(skeleton, upLeg + 2, upLeg + 1, {0.0, -42.0, 0.0});
        setEndSite(skeleton, upLeg + 2, {0.0, -8.0, 15.0});
    }
    // Spine and head: the head's tip at 175 cm.
    setJoint(skeleton, bone::Spine, bone::Hips, {0.0, 8.0, 0.0});
    setJoint(skeleton, bone::Spine1, bone::Spine, {0.0, 12.0, 0.0});
    setJoint(skeleton, bone::Spine2, bone::Spine1, {0.0, 12.0, 0.0});
    setJoint(skeleton, bone::Neck, bone::Spine2, {0.0, 18.0, 0.5});
    setJoint(skeleton, bone::Neck1, bone::Neck, {0.0, 6.0, 0.5});
    setJoint(skeleton, bone::Head, bone::Neck1, {0.0, 6.0, 0.0});
    setEndSite(skeleton, bone::Head, {0.0, 17.0, 0.0});
    // Arms straight out along -X (right) and +X (left), palms down.
    const std::array<FingerRecipe, 5> fingers = {{
        {bone::RightHandThumb1, bone::LeftHandThumb1, 3,
         {{{-2.5, -1.0, 3.0}, {-3.0, 0.0, 1.5}, {-2.5, 0.0, 1.0}, {}}}, {-2.0, 0.0, 0.8}},
        {bone::RightInHandIndex, bone::LeftInHandIndex, 4,
         {{{-1.5, 0.0, 2.0}, {-7.0, 0.0, 0.5}, {-4.0, 0.0, 0.0}, {-2.5, 0.0, 0.0}}},
         {-2.0, 0.0, 0.0}},
        {bone::RightInHandMiddle, bone::LeftInHandMiddle, 4,
         {{{-1.5, 0.0, 0.7}, {-7.5, 0.0, 0.0}, {-4.5, 0.0, 0.0}, {-2.8, 0.0, 0.0}}},
         {-2.2, 0.0, 0.0}},
        {bone::RightInHandRing, bone::LeftInHandRing, 4,
         {{{-1.5, 0.0, -0.7}, {-7.0, 0.0, -0.3}, {-4.2, 0.0, 0.0}, {-2.6, 0.0, 0.0}}},
         {-2.0, 0.0, 0.0}},
        {bone::RightInHandPinky, bone::LeftInHandPinky, 4,
         {{{-1.5, 0.0, -2.0}, {-6.5, 0.0, -0.5}, {-3.2, 0.0, 0.0}, {-2.0, 0.0, 0.0}}},
         {-1.8, 0.0, 0.0}},
    }};
    for (bool right : {true, false}) {
        const int shoulder = right ? bone::RightShoulder : bone::LeftShoulder;
        const auto side = [right](glm::dvec3 rightOffsetCm) {
            return right ? rightOffsetCm : mirrored(rightOffsetCm);
        };
        setJoint(skeleton, shoulder, bone::Spine2, side({-3.0, 14.0, 0.0}));
        setJoint(skeleton, shoulder + 1, shoulder, side({-15.0, 0.0, 0.0}));
        setJoint(skeleton, shoulder + 2, shoulder + 1, side({-28.0, 0.0, 0.0}));
        setJoint(skeleton, shoulder + 3, shoulder + 2, side({-25.0, 0.0, 0.0}));
        const int hand = shoulder + 3;
        for (const FingerRecipe& finger : fingers) {
            const int first = right ? finger.rightFirst : finger.leftFirst;
            int parent = hand;
            for (int i = 0; i < finger.boneCount; ++i) {
                setJoint(skeleton, first + i, parent, side(finger.offsetsCm[i]));
                parent = first + i;
            }
            setEndSite(skeleton, parent, side(finger.tipCm));
        }
    }
    return skeleton;
}

// 0 at a, 1 at b, smooth in between, constant outside.
double smoothStep(double a, double b, double t) {
    if (t <= a) return 0.0;
    if (t >= b) return 1.0;
    const double u = (t - a) / (b - a);
    return u * u * (3.0 - 2.0 * u);
}

// 0 before a and after d, 1 between b and c, smooth ramps in between.
double plateau(double a, double b, double c, double d, double t) {
    return smoothStep(a, b, t) * (1.0 - smoothStep(c, d, t));
}

// A sine that completes whole periods over the 10 s clip, so the loop is seamless.
double loopSine(int periodsPerClip, double t, double phase = 0.0) {
    return std::sin(2.0 * kPi * periodsPerClip * t / 10.0 + phase);
}

constexpr double kStandingHipsHeightCm = 96.0;
constexpr double kLegLengthCm = 84.0;  // thigh plus shin

// Curls one finger chain: z is the bend towards the palm (positive on the right hand).
void curlFinger(ClipPose& pose, int first, int boneCount, bool right, double curl) {
    const double sign = right ? 1.0 : -1.0;
    if (boneCount == 3) {  // thumb: bends down and across the palm
        pose.zxyDeg[first] += glm::dvec3{sign * 25.0 * curl, 0.0, sign * 30.0 * curl};
        pose.zxyDeg[first + 1] += glm::dvec3{sign * 35.0 * curl, 0.0, 0.0};
        pose.zxyDeg[first + 2] += glm::dvec3{sign * 45.0 * curl, 0.0, 0.0};
        return;
    }
    pose.zxyDeg[first + 1] += glm::dvec3{sign * 70.0 * curl, 0.0, 0.0};
    pose.zxyDeg[first + 2] += glm::dvec3{sign * 90.0 * curl, 0.0, 0.0};
    pose.zxyDeg[first + 3] += glm::dvec3{sign * 60.0 * curl, 0.0, 0.0};
}

void addBreathing(ClipPose& pose, double t) {
    pose.rootPositionCm = {0.0, kStandingHipsHeightCm, 0.0};
    pose.zxyDeg[bone::Spine] += glm::dvec3{0.0, 1.5 * loopSine(3, t), 0.0};
    pose.zxyDeg[bone::Spine1] += glm::dvec3{1.0 * loopSine(1, t), 0.0, 3.0 * loopSine(2, t)};
    pose.zxyDeg[bone::Neck] += glm::dvec3{0.0, 2.0 * loopSine(2, t, 1.0), 0.0};
    pose.zxyDeg[bone::Head] += glm::dvec3{0.0, 4.0 * loopSine(1, t, 0.5), 20.0 * loopSine(1, t)};
}

// Calm upper-body clip: both arms raise and lower (0-3 s), the right hand waves (3-6.5 s),
// the fingers curl one after the other (6.5-10 s), with breathing and a slow look around.
ClipPose calmPose(double t) {
    ClipPose pose{};
    addBreathing(pose, t);

    // Arm raise: up to 70 degrees above the horizontal and back.
    const double raise = 70.0 * plateau(0.0, 1.2, 1.8, 3.0, t);
    // Wave: right arm 60 degrees up, forearm upright, swinging at 2 Hz.
    const double waveWeight = plateau(3.0, 3.6, 5.9, 6.5, t);
    const double swing = 25.0 * std::sin(2.0 * kPi * 2.0 * (t - 3.0)) * waveWeight;
    // Finger curls: arms slightly lowered, each finger closes and opens in turn.
    const double curlArms = plateau(6.3, 6.8, 9.4, 9.9, t);
    // The left arm hangs down while the right one waves.
    const double leftDown = plateau(3.0, 3.6, 5.9, 6.5, t);

    pose.zxyDeg[bone::RightArm] +=
        glm::dvec3{-raise - 60.0 * waveWeight + 20.0 * curlArms, 0.0, 0.0};
    pose.zxyDeg[bone::LeftArm] +=
        glm::dvec3{raise - 70.0 * leftDown - 20.0 * curlArms, 0.0, 0.0};
    pose.zxyDeg[bone::RightShoulder] += glm::dvec3{-8.0 * raise / 70.0, 0.0, 0.0};
    pose.zxyDeg[bone::LeftShoulder] += glm::dvec3{8.0 * raise / 70.0, 0.0, 0.0};
    pose.zxyDeg[bone::RightForeArm] += glm::dvec3{-30.0 * waveWeight + swing, 0.0, 0.0};
    pose.zxyDeg[bone::RightHand] += glm::dvec3{0.5 * swing, 0.0, 0.0};
    pose.zxyDeg[bone::LeftForeArm] += glm::dvec3{0.0, 0.0, -15.0 * leftDown};
    // Forearms turn palms forward while the fingers work.
    pose.zxyDeg[bone::RightForeArm] += glm::dvec3{0.0, -40.0 * curlArms, 0.0};
    pose.zxyDeg[bone::LeftForeArm] += glm::dvec3{0.0, -40.0 * curlArms, 0.0};

    const std::array<std::pair<int, int>, 5> rightFingers = {{{bone::RightHandThumb1, 3},
                                                              {bone::RightInHandIndex, 4},
                                                              {bone::RightInHandMiddle, 4},
                                                              {bone::RightInHandRing, 4},
                                                              {bone::RightInHandPinky, 4}}};
    const int leftShift = bone::LeftShoulder - bone::RightShoulder;
    for (int finger = 0; finger < 5; ++finger) {
        const double start = 6.6 + 0.35 * finger;
        const double curl = plateau(start, start + 0.5, start + 1.0, start + 1.5, t);
        const auto [first, boneCount] = rightFingers[finger];
        curlFinger(pose, first, boneCount, true, curl);
        curlFinger(pose, first + leftShift, boneCount, false, curl);
    }
    return pose;
}

// Legs clip: two squats (0-4 s), then four steps in place (4-10 s), arms at the sides.
ClipPose legsPose(double t) {
    ClipPose pose{};
    pose.rootPositionCm = {0.0, kStandingHipsHeightCm, 0.0};

    // Arms hang 75 degrees below the horizontal, elbows slightly bent.
    pose.zxyDeg[bone::RightArm] += glm::dvec3{75.0, 0.0, 0.0};
    pose.zxyDeg[bone::LeftArm] += glm::dvec3{-75.0, 0.0, 0.0};
    pose.zxyDeg[bone::RightForeArm] += glm::dvec3{0.0, 0.0, 10.0};
    pose.zxyDeg[bone::LeftForeArm] += glm::dvec3{0.0, 0.0, -10.0};

    // Squat: the hips sink by depth while the feet stay flat where they are. Thigh and shin
    // are equally long, so the thigh leans forward by alpha, the knee bends by 2 alpha and the
    // ankle takes back alpha.
    const double squatWeight = t < 4.0 ? 1.0 : 0.0;
    const double squatPhase = std::sin(kPi * t / 2.0);
    const double depthCm = squatWeight * 35.0 * squatPhase * squatPhase;
    const double squatAlpha =
        std::acos((kLegLengthCm - depthCm) / kLegLengthCm) * 180.0 / kPi;
    pose.rootPositionCm.y -= depthCm;
    for (int upLeg : {bone::RightUpLeg, bone::LeftUpLeg}) {
        pose.zxyDeg[upLeg] += glm::dvec3{0.0, -squatAlpha, 0.0};
        pose.zxyDeg[upLeg + 1] += glm::dvec3{0.0, 2.0 * squatAlpha, 0.0};
        pose.zxyDeg[upLeg + 2] += glm::dvec3{0.0, -squatAlpha, 0.0};
    }
    pose.zxyDeg[bone::Spine] += glm::dvec3{0.0, 0.4 * squatAlpha, 0.0};
    pose.zxyDeg[bone::Spine1] += glm::dvec3{0.0, 0.2 * squatAlpha, 0.0};
    pose.zxyDeg[bone::Neck] += glm::dvec3{0.0, -0.4 * squatAlpha, 0.0};
    // Arms reach forward for balance in the squat.
    pose.zxyDeg[bone::RightArm] += glm::dvec3{-0.6 * squatAlpha, 0.0, squatAlpha};
    pose.zxyDeg[bone::LeftArm] += glm::dvec3{0.6 * squatAlpha, 0.0, -squatAlpha};

    // Steps: 1.5 s each, right, left, right, left. The lifted leg bends hip and knee; the
    // hips shift over the standing leg and the arms swing against the legs.
    if (t >= 4.0) {
        const double stepTime = t - 4.0;
        const int step = std::min(3, static_cast<int>(stepTime / 1.5));
        const double phase = (stepTime - 1.5 * step) / 1.5;
        const bool rightLifted = step % 2 == 0;
        const double lift = std::sin(kPi * phase);
        const double liftAlpha = 45.0 * lift;
        const int lifted = rightLifted ? bone::RightUpLeg : bone::LeftUpLeg;
        pose.zxyDeg[lifted] += glm::dvec3{0.0, -liftAlpha, 0.0};
        pose.zxyDeg[lifted + 1] += glm::dvec3{0.0, 2.0 * liftAlpha, 0.0};
        pose.zxyDeg[lifted + 2] += glm::dvec3{0.0, -liftAlpha, 0.0};
        // The hips shift over the standing leg; both legs lean by the same angle so the
        // standing foot stays where it is, and the ankles keep the feet level.
        const double shiftCm = 3.0 * lift * (rightLifted ? 1.0 : -1.0);
        const double leanDeg = std::asin(-shiftCm / kLegLengthCm) * 180.0 / kPi;
        pose.rootPositionCm.x += shiftCm;
        pose.rootPositionCm.y -= kLegLengthCm * (1.0 - std::cos(leanDeg * kPi / 180.0));
        for (int upLeg : {bone::RightUpLeg, bone::LeftUpLeg}) {
            pose.zxyDeg[upLeg] += glm::dvec3{leanDeg, 0.0, 0.0};
            pose.zxyDeg[upLeg + 2] += glm::dvec3{-leanDeg, 0.0, 0.0};
        }
        pose.zxyDeg[bone::Spine] += glm::dvec3{-0.5 * leanDeg, 0.0, 0.0};
        const double armSwing = 20.0 * lift * (rightLifted ? -1.0 : 1.0);  // against the legs
        pose.zxyDeg[bone::RightArm] += glm::dvec3{0.0, 0.0, armSwing};
        pose.zxyDeg[bone::LeftArm] += glm::dvec3{0.0, 0.0, armSwing};
    }
    return pose;
}

// Appends a number in fixed notation with the given decimals, locale-free; a value that
// rounds to zero is written "0" without a sign.
void appendNumber(std::string& out, double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0) rounded = 0.0;  // drops the sign of -0
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    // Trailing zeros carry nothing; "12.5000" is written "12.5" and "3.0000" as "3".
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') text.remove_suffix(1);
        if (text.back() == '.') text.remove_suffix(1);
    }
    out.append(text);
}

void appendVector(std::string& out, glm::dvec3 v) {
    appendNumber(out, v.x, 4);
    out += ' ';
    appendNumber(out, v.y, 4);
    out += ' ';
    appendNumber(out, v.z, 4);
}

void appendJoint(std::string& out, const ClipSkeleton& skeleton, int index, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    const ClipJoint& joint = skeleton[index];
    out += indent;
    out += index == bone::Hips ? "ROOT " : "JOINT ";
    out += oru::kAvatarBoneNames[index];
    out += '\n' + indent + "{\n" + indent + "  OFFSET ";
    appendVector(out, joint.offsetCm);
    out += '\n' + indent;
    out += index == bone::Hips
               ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
               : "  CHANNELS 3 Zrotation Xrotation Yrotation\n";
    // The table order is a depth-first walk, so children follow their parent in index order.
    for (int child = index + 1; child < kAvatarBoneCount; ++child) {
        if (skeleton[child].parent == index) appendJoint(out, skeleton, child, depth + 1);
    }
    if (joint.hasEndSite) {
        out += indent + "  End Site\n" + indent + "  {\n" + indent + "    OFFSET ";
        appendVector(out, joint.endSiteCm);
        out += '\n' + indent + "  }\n";
    }
    out += indent + "}\n";
}

std::string clipText(const ClipSkeleton& skeleton, ClipPose (*poseAt)(double)) {
    std::string out = "HIERARCHY\n";
    appendJoint(out, skeleton, bone::Hips, 0);
    out += "MOTION\nFrames: " + std::to_string(kClipFrameCount) + "\nFrame Time: ";
    appendNumber(out, 1.0 / kFramesPerSecond, 7);
    out += '\n';
    for (int frame = 0; frame < kClipFrameCount; ++frame) {
        const ClipPose pose = poseAt(static_cast<double>(frame) / kFramesPerSecond);
        appendVector(out, pose.rootPositionCm);
        for (int joint = 0; joint < kAvatarBoneCount; ++joint) {
            out += ' ';
            appendVector(out, pose.zxyDeg[joint]);
        }
        out += '\n';
    }
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "vornix-make-clips: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(stderr,
                     "usage: vornix-make-clips <output folder>\n"
                     "Writes calm.bvh and legs.bvh (59-bone skeleton, 60 fps, 10 s each).\n");
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "vornix-make-clips: cannot create %s: %s\n", folder.string().c_str(),
                     error.message().c_str());
        return 1;
    }
    const ClipSkeleton skeleton = buildSkeleton();
    const bool ok = writeFile(folder / "calm.bvh", clipText(skeleton, &calmPose)) &&
                    writeFile(folder / "legs.bvh", clipText(skeleton, &legsPose));
    return ok ? 0 : 1;
}
