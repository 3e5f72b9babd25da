// From BVH joints to the 59-joint avatar: name conventions, the table's hierarchy, forward
// kinematics checked against an independent computation, folding of unknown joints and the
// rule for joints the stream lacks.

#include "mocap/lumivo/AvatarHierarchy.h"
#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/BoneNames.h"
#include "mocap/lumivo/BvhHeaderParser.h"
#include "retarget/SkeletonTables.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

using namespace lumivo;
namespace bone = oru::bone;

namespace {

// A joint of a test skeleton: name, parent index, offset, channel names.
struct TestJoint {
    // Display name of the joint; the rig maps it onto an avatar tag via avatarTagForBvhName, so
    // table names give a direct mapping and names such as Reference or LowerBack give none.
    std::string name;
    // Index of the parent in the same vector, or -1 for the root. Parents must come before their
    // children and the list must be in depth-first order, because headerText nests by popping back
    // to the parent and referenceGlobal reads the parent's already computed global.
    int parent;
    // Rest offset from the parent, in the same units as the rig's centimetre outputs; position
    // channels overwrite its components axis by axis.
    Eigen::Vector3d offset;
    // BVH channel names in frame order; the first letter names the axis and a "position" substring
    // marks a translation, which is all referenceLocal looks at.
    std::vector<std::string> channels;
};

// std::to_chars without a precision writes the shortest text that reads back to the same double,
// and 32 characters hold any such text; the end pointer it returns bounds the string.
std::string decimal(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof(text), value).ptr);
}

// Emits one BVH HIERARCHY block. The open stack holds joints whose brace is still open; before
// each joint it closes braces until the parent is on top. Example: in the missing-joints skeleton,
// LeftShoulder (parent 1) follows RightForeArm, with open = [0,1,2,3,4], so three braces close and
// LeftShoulder opens under Spine.
std::string headerText(const std::vector<TestJoint>& joints) {
    std::string text = "HIERARCHY\n";
    std::vector<int> open;
    for (std::size_t j = 0; j < joints.size(); ++j) {
        while (!open.empty() && open.back() != joints[j].parent) {
            text += "}\n";
            open.pop_back();
        }
        text += (joints[j].parent < 0 ? "ROOT " : "JOINT ") + joints[j].name + "\n{\n";
        // Shortest round-trip text: the reader sees exactly the offsets the reference uses.
        text += "OFFSET " + decimal(joints[j].offset.x()) + " " + decimal(joints[j].offset.y()) + " " +
                decimal(joints[j].offset.z()) + "\n";
        // The count comes from the vector, so a joint with no channels writes CHANNELS 0, as the
        // Neck in the duplicate test does.
        text += "CHANNELS " + std::to_string(joints[j].channels.size());
        for (const std::string& channel : joints[j].channels)
            text += " " + channel;
        text += "\n";
        open.push_back(static_cast<int>(j));
    }
    // Closes every brace still open after the last joint, one per stacked index.
    for (std::size_t i = 0; i < open.size(); ++i)
        text += "}\n";
    // Only the header is parsed, so the text stops after Frame Time without a frame line.
    return text + "MOTION\nFrames: 1\nFrame Time: 0.01\n";
}

// The reference computation: 3x3 matrices and Eigen's angle-axis, in the BVH convention
// (channels multiply left to right, acting on column vectors).
struct Pose {
    // Identity and zero by default, so Pose{} is the expected local pose of a joint the stream
    // lacks.
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
};

// Consumes values in joint order, then channel order, which is the layout of a BVH frame line and
// of the values the tests build; values must hold at least valueCount(joints) entries.
std::vector<Pose> referenceLocal(const std::vector<TestJoint>& joints, const std::vector<double>& values) {
    std::vector<Pose> local(joints.size());
    std::size_t v = 0;
    for (std::size_t j = 0; j < joints.size(); ++j) {
        local[j].position = joints[j].offset;
        for (const std::string& channel : joints[j].channels) {
            // 'X', 'Y' and 'Z' give axes 0, 1 and 2.
            const int axis = channel[0] - 'X';
            const double value = values[v++];
            // A position channel replaces the offset's component on its axis instead of adding to
            // it, wherever it sits among the rotations. A rotation right-multiplies in channel
            // order: Zrotation Xrotation Yrotation gives Rz * Rx * Ry.
            if (channel.find("position") != std::string::npos)
                local[j].position[axis] = value;
            else
                local[j].rotation =
                    local[j].rotation * Eigen::AngleAxisd(value * M_PI / 180.0, Eigen::Vector3d::Unit(axis)).toRotationMatrix();
        }
    }
    // Each pose is the joint relative to its BVH parent, not to its avatar-table parent.
    return local;
}

// The child's frame expressed in the parent's: rotations multiply, and the child's position is
// rotated by the parent before being added. The tests also use it to merge the locals of a folded
// joint and its tagged child.
Pose compose(const Pose& parent, const Pose& child) {
    return {parent.rotation * child.rotation, parent.position + parent.rotation * child.position};
}

// One forward pass suffices only because every parent index is smaller than its child's; otherwise
// global[parent] would still be the identity.
std::vector<Pose> referenceGlobal(const std::vector<TestJoint>& joints, const std::vector<Pose>& local) {
    std::vector<Pose> global(joints.size());
    for (std::size_t j = 0; j < joints.size(); ++j)
        global[j] = joints[j].parent < 0 ? local[j] : compose(global[static_cast<std::size_t>(joints[j].parent)], local[j]);
    return global;
}

Eigen::Matrix3d matrixOf(const std::array<float, 4>& xyzw) {
    // The rig stores x, y, z, w, while Eigen's constructor takes w first, hence the reordering.
    return Eigen::Quaterniond(xyzw[3], xyzw[0], xyzw[1], xyzw[2]).toRotationMatrix();
}

Eigen::Vector3d vectorOf(const std::array<float, 3>& v) {
    return {v[0], v[1], v[2]};
}

// Rotations are compared as matrices, which sidesteps the q versus -q sign ambiguity of
// quaternions. Entries must agree within 2e-6. The position tolerance grows with distance: for a
// point 100 cm out it is about 0.0101 cm.
void expectPose(const Pose& expected, const std::array<float, 4>& rotation, const std::array<float, 3>& positionCm,
                const std::string& what) {
    EXPECT_LT((matrixOf(rotation) - expected.rotation).cwiseAbs().maxCoeff(), 2e-6) << what << " rotation";
    EXPECT_LT((vectorOf(positionCm) - expected.position).norm(), 1e-4 * (1.0 + expected.position.norm()))
        << what << " position";
    const double norm = Eigen::Vector4d(rotation[0], rotation[1], rotation[2], rotation[3]).norm();
    // The matrix check alone would not catch a scaled quaternion's norm, so the norm is checked on
    // its own.
    EXPECT_NEAR(norm, 1.0, 1e-6) << what << " quaternion not unit";
}

AvatarRig rigFor(const std::vector<TestJoint>& joints) {
    // A parse failure is reported without stopping the test, and the rig is still built from
    // whatever skeleton came back.
    BvhHeaderResult header = parseBvhHeader(headerText(joints));
    EXPECT_EQ(header.errorCode, 0u) << header.errorText;
    return AvatarRig(std::move(header.skeleton));
}

// The number of values one frame of this skeleton needs, for sizing values and checking
// hand-written ones.
std::size_t valueCount(const std::vector<TestJoint>& joints) {
    std::size_t count = 0;
    for (const TestJoint& joint : joints)
        count += joint.channels.size();
    return count;
}

// Positions first, then Z-X-Y rotations; the order matters because referenceLocal multiplies
// rotations in channel order.
const std::vector<std::string> kAllSix = {"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"};
const std::vector<std::string> kZxy = {"Zrotation", "Xrotation", "Yrotation"};

} // namespace

TEST(LumivoBoneNames, MapsTheCommonConventionsOntoTheTable) {
    const std::pair<const char*, int> cases[] = {
        // The table's own names, any case and separators.
        {"Hips", bone::Hips}, {"LEFTUPLEG", bone::LeftUpLeg}, {"left_up_leg", bone::LeftUpLeg},
        {"RightInHandPinky", bone::RightInHandPinky}, {"LeftHandThumb3", bone::LeftHandThumb3},
        // Prefixes.
        {"mixamorig:LeftForeArm", bone::LeftForeArm}, {"Character1_Spine1", bone::Spine1},
        {"rig|root|Neck1", bone::Neck1}, {"Bip01 L Thigh", bone::LeftUpLeg},
        // Poser / Daz.
        {"hip", bone::Hips}, {"abdomen", bone::Spine}, {"chest", bone::Spine2}, {"neck", bone::Neck},
        {"head", bone::Head}, {"rCollar", bone::RightShoulder}, {"rShldr", bone::RightArm},
        {"lForeArm", bone::LeftForeArm}, {"rHand", bone::RightHand}, {"rThigh", bone::RightUpLeg},
        {"lShin", bone::LeftLeg}, {"lFoot", bone::LeftFoot}, {"lShldrBend", bone::LeftArm},
        {"abdomenUpper", bone::Spine1}, {"chestUpper", bone::Spine2}, {"neckUpper", bone::Neck1},
        {"rThumb2", bone::RightHandThumb2}, {"lMid3", bone::LeftHandMiddle3}, {"rPinky1", bone::RightHandPinky1},
        {"lIndex1", bone::LeftHandIndex1}, {"rRing3", bone::RightHandRing3},
        // Spelled-out variants.
        {"LeftUpperArm", bone::LeftArm}, {"RightLowerLeg", bone::RightLeg}, {"RightClavicle", bone::RightShoulder},
        // Not in the table: folded or ignored.
        {"LeftToeBase", -1}, {"Spine3", -1}, {"HeadTop_End", -1}, {"Reference", -1}, {"lForearmTwist", -1},
        {"LHipJoint", -1}, {"RHipJoint", -1}, {"LowerBack", -1}, {"", -1}, {"mixamorig:", -1}, {"___", -1},
        // The hand bones of the widely used public corpus.
        {"LeftFingerBase", bone::LeftInHandIndex}, {"RightFingerBase", bone::RightInHandIndex},
        {"LThumb", bone::LeftHandThumb1}, {"RThumb", bone::RightHandThumb1},
        {"LFingers", bone::LeftHandIndex1}, {"RFingers", bone::RightHandIndex1},
    };
    // Streaming the name makes a failure show which case it was.
    for (const auto& [name, tag] : cases)
        EXPECT_EQ(avatarTagForBvhName(name), tag) << name;
}

TEST(LumivoAvatarHierarchy, IsTheStandardHumanoidTree) {
    EXPECT_EQ(avatarParentTag(bone::Hips), -1);
    // A parent index below every child's lets a single pass from tag 0 upward compute all globals.
    for (int tag = 1; tag < oru::kAvatarBoneCount; ++tag) {
        const int parent = avatarParentTag(tag);
        ASSERT_GE(parent, 0) << oru::kAvatarBoneNames[static_cast<std::size_t>(tag)];
        EXPECT_LT(parent, tag) << "parents come first in the table";
    }
    const std::pair<int, int> edges[] = {
        {bone::Spine, bone::Hips},          {bone::Neck, bone::Spine2},          {bone::Head, bone::Neck1},
        {bone::LeftShoulder, bone::Spine2}, {bone::RightHand, bone::RightForeArm}, {bone::LeftFoot, bone::LeftLeg},
        {bone::RightHandThumb1, bone::RightHand}, {bone::RightHandThumb3, bone::RightHandThumb2},
        {bone::LeftInHandRing, bone::LeftHand},   {bone::LeftHandRing1, bone::LeftInHandRing},
        {bone::RightHandPinky3, bone::RightHandPinky2}, {bone::LeftUpLeg, bone::Hips},
    };
    for (const auto& [child, parent] : edges)
        EXPECT_EQ(avatarParentTag(child), parent) << oru::kAvatarBoneNames[static_cast<std::size_t>(child)];
    // A tag outside the table is expected to answer -1 rather than read past it.
    EXPECT_EQ(avatarParentTag(59), -1);
}

TEST(LumivoAvatarRig, ForwardKinematicsMatchesAnIndependentComputationOnRandomPoses) {
    // An arm chain with every channel kind, odd orders and position channels off the root.
    const std::vector<TestJoint> joints = {
        {"Hips", -1, {0.5, 95.25, -1.0}, kAllSix},
        {"Spine", 0, {0, 10.5, 0}, {"Yrotation", "Xrotation", "Zrotation"}},
        {"Spine1", 1, {0, 12, 0.25}, {"Xrotation", "Zrotation", "Yrotation"}},
        {"Spine2", 2, {0, 12, 0}, {"Xposition", "Zrotation", "Yposition", "Xrotation", "Zposition", "Yrotation"}},
        {"LeftShoulder", 3, {4, 8, 0}, kZxy},
        {"LeftArm", 4, {12.5, 0, 0}, {"Yrotation", "Zrotation", "Xrotation"}},
        {"LeftForeArm", 5, {28, 0, 0}, {"Zrotation", "Yrotation"}},
        {"LeftHand", 6, {25, 0, 0}, {"Xrotation"}},
    };
    AvatarRig rig = rigFor(joints);
    // A fixed seed makes the 50 trials the same on every run.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> angleDeg(-180.0, 180.0);
    std::uniform_real_distribution<double> shiftCm(-50.0, 50.0);
    AvatarFrame frame;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> values;
        for (const TestJoint& joint : joints)
            for (const std::string& channel : joint.channels)
                values.push_back(channel.find("position") != std::string::npos ? shiftCm(random) : angleDeg(random));
        rig.solve(values, frame);
        const auto local = referenceLocal(joints, values);
        const auto global = referenceGlobal(joints, local);
        // tags[j] is the avatar tag of joints[j]. Each joint's BVH parent is also its table
        // parent, so its local pose must match the reference local exactly.
        const int tags[] = {bone::Hips, bone::Spine, bone::Spine1, bone::Spine2,
                            bone::LeftShoulder, bone::LeftArm, bone::LeftForeArm, bone::LeftHand};
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const AvatarJointPose& pose = frame.joints[static_cast<std::size_t>(tags[j])];
            expectPose(local[j], pose.localRotation, pose.localPositionCm, joints[j].name + " local");
            expectPose(global[j], pose.globalRotation, pose.globalPositionCm, joints[j].name + " global");
        }
        // Stops at the first failing trial so that one fault does not repeat 50 times.
        if (HasFailure())
            return;
    }
}

TEST(LumivoAvatarRig, UnknownJointsFoldIntoTheirTaggedDescendants) {
    // Reference (root, unknown) -> Hips -> LowerBack (unknown) -> Spine -> Spine3 (unknown) -> Neck.
    const std::vector<TestJoint> joints = {
        {"Reference", -1, {3, 0, -2}, kAllSix},
        {"Hips", 0, {0, 90, 0}, kZxy},
        {"LowerBack", 1, {0, 5, 1}, kZxy},
        {"Spine", 2, {0, 7, 0}, {"Xrotation", "Yrotation"}},
        {"Spine3", 3, {0.5, 9, 0}, kZxy},
        {"Neck", 4, {0, 11, 0}, kZxy},
    };
    AvatarRig rig = rigFor(joints);
    // 6 + 3 + 3 + 2 + 3 + 3 = 20 values, one per channel.
    const std::vector<double> values = {1, 2, 3, 10, -20, 30, 15, 25, -35, 40, -5, 60, -45, 12, 7, 22, 33, -11, 4, 9};
    ASSERT_EQ(values.size(), valueCount(joints));
    AvatarFrame frame;
    rig.solve(values, frame);
    const auto local = referenceLocal(joints, values);
    const auto global = referenceGlobal(joints, local);

    const AvatarJointPose& hips = frame.joints[bone::Hips];
    // Reference maps onto nothing, so its transform folds into Hips, and Hips's local equals its
    // world pose global[1].
    expectPose(global[1], hips.localRotation, hips.localPositionCm, "Hips local is its world pose");
    expectPose(global[1], hips.globalRotation, hips.globalPositionCm, "Hips global");
    const AvatarJointPose& spine = frame.joints[bone::Spine];
    // LowerBack is unknown, so its local folds into its tagged child: Spine's local is LowerBack's
    // times Spine's own.
    expectPose(compose(local[2], local[3]), spine.localRotation, spine.localPositionCm, "Spine local through LowerBack");
    expectPose(global[3], spine.globalRotation, spine.globalPositionCm, "Spine global");
    const AvatarJointPose& neck = frame.joints[bone::Neck];
    // Spine3 folds into Neck the same way. Neck's table parent Spine2 sits exactly on Spine, so
    // the product is also Neck relative to Spine2.
    expectPose(compose(local[4], local[5]), neck.localRotation, neck.localPositionCm, "Neck local through Spine3");
    expectPose(global[5], neck.globalRotation, neck.globalPositionCm, "Neck global");

    // Spine1 and Spine2 are missing: they ride on Spine, so Neck's local is also relative to
    // its table parent Spine2.
    for (const int missing : {bone::Spine1, bone::Spine2}) {
        const AvatarJointPose& pose = frame.joints[static_cast<std::size_t>(missing)];
        // A missing joint has an identity local and takes its global from the nearest present
        // ancestor, here Spine's global[3].
        expectPose(Pose{}, pose.localRotation, pose.localPositionCm, "missing joint local");
        expectPose(global[3], pose.globalRotation, pose.globalPositionCm, "missing joint global");
    }
    const Pose spine2Global{matrixOf(frame.joints[bone::Spine2].globalRotation), vectorOf(frame.joints[bone::Spine2].globalPositionCm)};
    const Pose neckLocal{matrixOf(neck.localRotation), vectorOf(neck.localPositionCm)};
    // Checks that Neck's global really is its table parent's global composed with its local.
    expectPose(compose(spine2Global, neckLocal), neck.globalRotation, neck.globalPositionCm, "Neck = Spine2 * local");
}

TEST(LumivoAvatarRig, JointsTheStreamLacksFollowTheirNearestPresentAncestor) {
    // No fingers, no hand on the right, no head; the legs end at the knee.
    const std::vector<TestJoint> joints = {
        {"Hips", -1, {0, 90, 0}, kAllSix},
        {"Spine", 0, {0, 10, 0}, kZxy},
        {"RightShoulder", 1, {-4, 30, 0}, kZxy},
        {"RightArm", 2, {-12, 0, 0}, kZxy},
        {"RightForeArm", 3, {-28, 0, 0}, kZxy},
        {"LeftShoulder", 1, {4, 30, 0}, kZxy},
        {"LeftArm", 5, {12, 0, 0}, kZxy},
        {"LeftForeArm", 6, {28, 0, 0}, kZxy},
        {"LeftHand", 7, {25, 0, 0}, kZxy},
        {"LeftUpLeg", 0, {9, -5, 0}, kZxy},
        {"LeftLeg", 9, {0, -42, 0}, kZxy},
    };
    AvatarRig rig = rigFor(joints);
    std::vector<double> values(valueCount(joints));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 29) % 71) - 35.0;
    AvatarFrame frame;
    rig.solve(values, frame);

    // Exact equality: a missing joint copies its ancestor's global bit for bit and gets exactly
    // the identity local.
    const auto expectFollows = [&frame](int missing, int ancestor) {
        const AvatarJointPose& pose = frame.joints[static_cast<std::size_t>(missing)];
        const AvatarJointPose& source = frame.joints[static_cast<std::size_t>(ancestor)];
        const std::string what(oru::kAvatarBoneNames[static_cast<std::size_t>(missing)]);
        EXPECT_EQ(pose.localRotation, (std::array<float, 4>{0, 0, 0, 1})) << what;
        EXPECT_EQ(pose.localPositionCm, (std::array<float, 3>{0, 0, 0})) << what;
        EXPECT_EQ(pose.globalRotation, source.globalRotation) << what;
        EXPECT_EQ(pose.globalPositionCm, source.globalPositionCm) << what;
    };
    // Every tag from LeftHandThumb1 through LeftHandPinky3 in table order; the stream has LeftHand
    // but no fingers.
    for (int tag = bone::LeftHandThumb1; tag <= bone::LeftHandPinky3; ++tag)
        expectFollows(tag, bone::LeftHand);
    // The right arm ends at RightForeArm, so RightHand and its fingers all ride on it.
    for (int tag = bone::RightHand; tag <= bone::RightHandPinky3; ++tag)
        expectFollows(tag, bone::RightForeArm);
    for (const int tag : {bone::Spine1, bone::Spine2, bone::Neck, bone::Neck1, bone::Head})
        expectFollows(tag, bone::Spine);
    // The left leg stops at the knee, so LeftFoot follows LeftLeg.
    expectFollows(bone::LeftFoot, bone::LeftLeg);
    for (const int tag : {bone::RightUpLeg, bone::RightLeg, bone::RightFoot})
        expectFollows(tag, bone::Hips);
    // sourceJoint gives the BVH joint index behind a tag: LeftHand is joints[8], and an absent tag
    // gives -1.
    EXPECT_EQ(rig.sourceJoint(bone::LeftHand), 8);
    EXPECT_EQ(rig.sourceJoint(bone::RightHand), -1);
}

TEST(LumivoAvatarRig, WithoutHipsTheTreeStartsAtTheOriginAndDuplicatesFold) {
    // A root that maps onto nothing, two joints that both claim to be the Spine.
    const std::vector<TestJoint> joints = {
        {"Root", -1, {0, 50, 0}, {"Yposition", "Yrotation"}},
        {"Spine", 0, {0, 10, 0}, kZxy},
        {"abdomen", 1, {0, 5, 0}, kZxy},
        {"Neck", 2, {0, 20, 0}, {}},
    };
    AvatarRig rig = rigFor(joints);
    // Root takes 2 values (Yposition 7, Yrotation 90), Spine and abdomen take 3 each, and Neck
    // takes none.
    const std::vector<double> values = {7, 90, 10, 20, 30, -40, 50, -60};
    AvatarFrame frame;
    rig.solve(values, frame);
    const auto local = referenceLocal(joints, values);
    const auto global = referenceGlobal(joints, local);

    // Without Hips the avatar root stays at the origin with the identity rotation, and anything
    // hanging from it, such as LeftFoot, does too.
    EXPECT_EQ(frame.joints[bone::Hips].globalPositionCm, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(frame.joints[bone::Hips].globalRotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(frame.joints[bone::LeftFoot].globalPositionCm, (std::array<float, 3>{0, 0, 0}));
    // abdomen also maps onto Spine; the earlier joint, index 1, keeps the tag.
    EXPECT_EQ(rig.sourceJoint(bone::Spine), 1) << "the first of two claims wins";
    const AvatarJointPose& spine = frame.joints[bone::Spine];
    // Root folds into Spine, and Spine's parent Hips sits at the origin, so Spine's local is its
    // world pose global[1].
    expectPose(global[1], spine.localRotation, spine.localPositionCm, "Spine under an unknown root");
    const AvatarJointPose& neck = frame.joints[bone::Neck];
    // The losing duplicate behaves as an unknown joint and folds into Neck.
    expectPose(compose(local[2], local[3]), neck.localRotation, neck.localPositionCm, "Neck through the duplicate");
    expectPose(global[3], neck.globalRotation, neck.globalPositionCm, "Neck global");
}

// The two shapes exporters write position channels in: absolute root positions beside the rest
// position in OFFSET, and channels on every joint that repeat its OFFSET.
TEST(LumivoAvatarRig, PositionChannelsReplaceTheOffsetOnTheirAxes) {
    {
        SCOPED_TRACE("root OFFSET and absolute channels");
        const std::vector<TestJoint> joints = {{"Hips", -1, {0, 95, 0}, kAllSix}, {"Spine", 0, {0, 10, 0}, kZxy}};
        AvatarRig rig = rigFor(joints);
        AvatarFrame frame;
        // The channel values replace the OFFSET rather than adding to it, so Hips ends at 95.25,
        // not 190.25, and Spine ends 10 above it. The values are exact in float and the rotations
        // are zero, so exact equality holds.
        rig.solve(std::vector<double>{1.5, 95.25, -3, 0, 0, 0, 0, 0, 0}, frame);
        EXPECT_EQ(frame.joints[bone::Hips].globalPositionCm, (std::array<float, 3>{1.5f, 95.25f, -3.0f}));
        EXPECT_EQ(frame.joints[bone::Spine].globalPositionCm, (std::array<float, 3>{1.5f, 105.25f, -3.0f}));
    }
    {
        SCOPED_TRACE("an axis without a channel keeps the OFFSET's component");
        const std::vector<TestJoint> joints = {{"Hips", -1, {2, 95, 4}, {"Yposition", "Yrotation"}}};
        AvatarRig rig = rigFor(joints);
        AvatarFrame frame;
        // Yposition 90 replaces the offset's 95, while x and z keep 2 and 4.
        rig.solve(std::vector<double>{90, 0}, frame);
        EXPECT_EQ(frame.joints[bone::Hips].globalPositionCm, (std::array<float, 3>{2.0f, 90.0f, 4.0f}));
    }
    {
        SCOPED_TRACE("channels on every joint equal to the OFFSET keep the bone lengths");
        const std::vector<TestJoint> joints = {
            {"Hips", -1, {0, 95, 0}, kAllSix},
            {"LeftUpLeg", 0, {9, -5, 0}, kAllSix},
            {"LeftLeg", 1, {0, -42, 0}, kAllSix},
            {"LeftFoot", 2, {0, -40, 0}, kAllSix},
        };
        AvatarRig rig = rigFor(joints);
        std::vector<double> values;
        for (const TestJoint& joint : joints)
            values.insert(values.end(), {joint.offset.x(), joint.offset.y(), joint.offset.z(), 0, 0, 0});
        AvatarFrame frame;
        rig.solve(values, frame);
        EXPECT_EQ(frame.joints[bone::Hips].globalPositionCm, (std::array<float, 3>{0, 95, 0}));
        EXPECT_EQ(frame.joints[bone::LeftLeg].localPositionCm, (std::array<float, 3>{0, -42, 0}));
        // 95 - 5 - 42 - 40 = 8 in y and 0 + 9 = 9 in x. Adding the channels to the offsets would
        // have doubled every bone.
        EXPECT_EQ(frame.joints[bone::LeftFoot].globalPositionCm, (std::array<float, 3>{9, 8, 0}));
    }
}
