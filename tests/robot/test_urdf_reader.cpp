/*
 * Tests the URDF reader: readUrdfText and readUrdfFile turn robot description text into a
 * UrdfModel, or refuse it with a message that starts "file:line: ". The model holds bodies ordered
 * depth first with a world body at index 0, plus joints, geometries, colours, mimic links and
 * warnings. readOk and refusal wrap readUrdfText under the fixed name "t.urdf", so every expected
 * message prefix uses that name. A table of hostile texts checks each refusal's wording and line.
 * Other tests cover soft problems that only warn, locale-free number parsing, the link count limit
 * and which paths readUrdfFile will open.
 */
#include "robot/UrdfReader.h"
#include "robot/UrdfText.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fmt/format.h>
#include <sys/stat.h>

namespace {

using namespace oru;
namespace fs = std::filesystem;

// The vx_arm fixture package's description on disk, read by the fixture test through readUrdfFile
// rather than from text.
const fs::path kArmUrdf = fs::path(VORNIX_FIXTURE_SOURCE_DIR) / "urdf/vx_arm/urdf/vx_arm.urdf";

// Reads text that must load and returns the model either way; a refusal fails the test and shows
// the reader's message.
UrdfModel readOk(std::string_view text) {
    UrdfModel model;
    std::string error;
    EXPECT_TRUE(readUrdfText(text, "t.urdf", model, error)) << error;
    return model;
}

// Reads text that must be refused and returns the message for the caller to match; the
// empty-bodies check pins that a refused read leaves no bodies in the model.
std::string refusal(std::string_view text) {
    UrdfModel model;
    std::string error;
    EXPECT_FALSE(readUrdfText(text, "t.urdf", model, error)) << text;
    EXPECT_TRUE(model.bodies.empty());
    return error;
}

// findBody gives a negative index for an unknown name, so this throws with the name instead of
// indexing the vector with -1.
const UrdfBody& body(const UrdfModel& model, std::string_view name) {
    const int index = model.findBody(name);
    if (index < 0)
        throw std::runtime_error(fmt::format("no body {}", name));
    return model.bodies[static_cast<std::size_t>(index)];
}

std::string twoLinks(std::string_view jointBody) {
    return fmt::format(R"(<robot name="r"><link name="a"/><link name="b"/>
<joint name="j" type="revolute"><parent link="a"/><child link="b"/>{}</joint></robot>)",
                       jointBody);
}

// The joint origin becomes the child body's pose. For rpy (pi/2, 0, pi/2) each quarter turn has
// half-angle terms cos(pi/4) = sin(pi/4); yaw·roll = (c + s·k)(c + s·i) = 0.5 + 0.5i + 0.5j +
// 0.5k, because k·i = j, while i·k = -j.
TEST(UrdfReader, RpyIsYawTimesPitchTimesRoll) {
    const UrdfModel model = readOk(twoLinks(R"(<origin xyz="1 2 3" rpy="1.5707963267948966 0 1.5707963267948966"/>)"));
    const glm::dquat q = body(model, "b").orientation;
    EXPECT_NEAR(q.w, 0.5, 1e-12);
    EXPECT_NEAR(q.x, 0.5, 1e-12);
    EXPECT_NEAR(q.y, 0.5, 1e-12); // x·y·z order would give -0.5 here
    EXPECT_NEAR(q.z, 0.5, 1e-12);
    EXPECT_EQ(body(model, "b").position, glm::dvec3(1, 2, 3));
}

TEST(UrdfReader, FixturePackageGivesTreeJointsGeomsAndMimic) {
    UrdfModel model;
    std::string error;
    ASSERT_TRUE(readUrdfFile(kArmUrdf, model, error)) << error;
    EXPECT_EQ(model.robotName, "vx_arm");
    // The streamed message is only built when the check fails, so front() is reached only when a
    // warning exists.
    EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();

    std::vector<std::string> names;
    for (const UrdfBody& b : model.bodies)
        names.push_back(b.name);
    // Depth first, children in joint document order, the world body first.
    EXPECT_EQ(names, (std::vector<std::string>{"world", "base_link", "torso", "upper_arm", "forearm", "hand",
                                               "left_finger", "right_finger", "head"}));
    // base_link hangs off the world body at index 0 and has no parentJoint of its own.
    EXPECT_EQ(body(model, "base_link").parent, 0);
    EXPECT_FALSE(body(model, "base_link").parentJoint);

    // The continuous torso_yaw joint carries limits of 0 on its body, while model.joints below
    // still reports hasLimit for it.
    const UrdfJoint* yaw = body(model, "torso").firstJoint();
    ASSERT_NE(yaw, nullptr);
    EXPECT_EQ(yaw->type, UrdfJointType::Continuous);
    EXPECT_EQ(yaw->lower, 0.0);
    EXPECT_EQ(yaw->upper, 0.0);

    const UrdfJoint* elbow = body(model, "forearm").firstJoint();
    ASSERT_NE(elbow, nullptr);
    EXPECT_EQ(elbow->axis, glm::dvec3(0, 1, 0)); // "0 2 0" normalised
    EXPECT_EQ(elbow->lower, 0.0);
    EXPECT_EQ(elbow->upper, 2.35);
    EXPECT_TRUE(elbow->limited);

    // A fixed joint gives the body no firstJoint, yet it is still recorded as the body's
    // parentJoint.
    EXPECT_EQ(body(model, "hand").firstJoint(), nullptr); // fixed
    ASSERT_TRUE(body(model, "hand").parentJoint);
    EXPECT_EQ(body(model, "hand").parentJoint->name, "wrist_mount");

    // right_finger's prismatic joint mimics gripper_slide at multiplier 1 and offset 0.
    const UrdfJoint* mirror = body(model, "right_finger").firstJoint();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->type, UrdfJointType::Prismatic);
    ASSERT_TRUE(mirror->mimic);
    EXPECT_EQ(mirror->mimic->leader, "gripper_slide");
    EXPECT_EQ(mirror->mimic->multiplier, 1.0);
    EXPECT_EQ(mirror->mimic->offset, 0.0);

    const UrdfGeom& base = body(model, "base_link").geoms.at(0);
    EXPECT_EQ(body(model, "base_link").geoms.size(), 1u); // visual only, the collision box ignored
    EXPECT_EQ(base.type, UrdfGeomType::Mesh);
    EXPECT_EQ(base.meshName, "base_link");
    EXPECT_EQ(base.meshUri, "package://vx_arm/meshes/visual/base_link.STL");
    // Mesh scale is kept as a per-axis vector; 0.001 on each axis here.
    EXPECT_EQ(base.meshScale, glm::dvec3(0.001));
    ASSERT_TRUE(base.color);
    EXPECT_EQ(*base.color, glm::dvec4(0.5, 0.5, 0.5, 1.0)); // named material of the robot
    // A negative scale component, which mirrors the mesh, is kept as written.
    EXPECT_EQ(body(model, "forearm").geoms.at(0).meshScale, glm::dvec3(-1, 1, 1));
    // A relative mesh path is kept as written rather than resolved against the package.
    EXPECT_EQ(body(model, "torso").geoms.at(0).meshUri, "../meshes/visual/torso.stl");
    EXPECT_EQ(*body(model, "torso").geoms.at(0).color, glm::dvec4(0.1, 0.2, 0.8, 1.0));
    // Collision-only link: its collision mesh is its geometry.
    EXPECT_EQ(body(model, "right_finger").geoms.at(0).meshUri, "package://vx_arm/meshes/collision/finger.stl");

    // For the cylinder, size holds radius and half length; for the box, size holds half extents
    // and position the geometry's own offset.
    const auto& hand = body(model, "hand").geoms;
    ASSERT_EQ(hand.size(), 2u);
    EXPECT_EQ(hand[0].name, "palm");
    EXPECT_EQ(hand[0].type, UrdfGeomType::Cylinder);
    EXPECT_EQ(hand[0].size, glm::dvec3(0.04, 0.03, 0.0)); // radius, half length
    EXPECT_EQ(hand[1].type, UrdfGeomType::Sphere);
    const auto& head = body(model, "head").geoms;
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[1].type, UrdfGeomType::Box);
    EXPECT_EQ(head[1].size, glm::dvec3(0.02, 0.06, 0.015)); // half extents
    EXPECT_EQ(head[1].position, glm::dvec3(0.08, 0, 0.1));

    // model.joints keeps every joint of the file, fixed ones included, in file order, with limits
    // as written: joints[2] is elbow with [0, 2.35].
    ASSERT_EQ(model.joints.size(), 7u);
    EXPECT_EQ(model.joints[0].name, "torso_yaw");
    EXPECT_TRUE(model.joints[0].hasLimit);
    EXPECT_EQ(model.joints[2].name, "elbow");
    EXPECT_EQ(model.joints[2].lower, 0.0);
    EXPECT_EQ(model.joints[2].upper, 2.35);
}

// The link named world takes the place of the world body, so there are two bodies, not three, and
// the fixed joint's origin becomes base's position.
TEST(UrdfReader, LinkNamedWorldBecomesTheWorldBody) {
    const UrdfModel model = readOk(R"(<robot name="r"><link name="world"/><link name="base"/>
<joint name="fix" type="fixed"><parent link="world"/><child link="base"/><origin xyz="0 0 1"/></joint></robot>)");
    ASSERT_EQ(model.bodies.size(), 2u);
    EXPECT_EQ(model.bodies[1].name, "base");
    EXPECT_EQ(model.bodies[1].parent, 0);
    EXPECT_EQ(model.bodies[1].position, glm::dvec3(0, 0, 1));
}

// One refused text: what names it in failure output, message is a substring the refusal must
// contain, and line is the number that must follow "t.urdf:" at the start.
struct HostileCase {
    const char* what;
    std::string text;
    const char* message; // part of the refusal
    int line;
};

TEST(UrdfReader, HostileDescriptionsAreRefusedWithFileAndLine) {
    const std::string limitTwoLinks = R"(<robot name="r"><link name="a"/><link name="b"/>)";
    const std::vector<HostileCase> cases = {
        {"not XML", "<robot><link", "malformed XML", 1},
        {"no robot root", "<model><link name=\"a\"/></model>", "not <robot>", 1},
        {"no link", "<robot name=\"r\"/>", "no link", 1},
        {"duplicate link", "<robot>\n<link name=\"a\"/>\n<link name=\"a\"/></robot>", "second link named \"a\"", 3},
        {"duplicate joint", limitTwoLinks + R"(<link name="c"/>
<joint name="j" type="fixed"><parent link="a"/><child link="b"/></joint>
<joint name="j" type="fixed"><parent link="a"/><child link="c"/></joint></robot>)",
         "second joint named \"j\"", 3},
        {"unknown type", twoLinks("").replace(twoLinks("").find("revolute"), 8, "ball"), "unknown type \"ball\"", 2},
        {"joint without name", limitTwoLinks + "\n<joint type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>",
         "joint without a \"name\"", 2},
        {"joint without type", limitTwoLinks + "\n<joint name=\"j\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>",
         "joint without a \"type\"", 2},
        {"joint without parent", limitTwoLinks + "\n<joint name=\"j\" type=\"fixed\"><child link=\"b\"/></joint></robot>",
         "has no <parent>", 2},
        {"joint without child", limitTwoLinks + "\n<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/></joint></robot>",
         "has no <child>", 2},
        {"missing link", limitTwoLinks + "\n<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"x\"/></joint></robot>",
         "missing child link \"x\"", 2},
        {"two parents", R"(<robot><link name="a"/><link name="b"/><link name="c"/>
<joint name="j1" type="fixed"><parent link="a"/><child link="c"/></joint>
<joint name="j2" type="fixed"><parent link="b"/><child link="c"/></joint></robot>)",
         "second parent", 3},
        {"cycle, no root", R"(<robot><link name="a"/><link name="b"/>
<joint name="j1" type="fixed"><parent link="a"/><child link="b"/></joint>
<joint name="j2" type="fixed"><parent link="b"/><child link="a"/></joint></robot>)",
         "cycle", 1},
        {"cycle beside a root", R"(<robot><link name="r"/><link name="a"/><link name="b"/>
<joint name="j1" type="fixed"><parent link="a"/><child link="b"/></joint>
<joint name="j2" type="fixed"><parent link="b"/><child link="a"/></joint></robot>)",
         "cycle", 1},
        {"several roots", "<robot><link name=\"a\"/>\n<link name=\"b\"/></robot>", "several root links", 2},
        {"non-UTF-8 link name", "<robot><link name=\"a\xff\"/></robot>", "not UTF-8", 1},
        {"non-UTF-8 mesh", "<robot><link name=\"a\"><visual><geometry>\n<mesh filename=\"m\xc3\x28.stl\"/></geometry></visual></link></robot>",
         "not UTF-8", 2},
        {"comma decimal", twoLinks("\n<origin xyz=\"1,5 0 0\"/>"), "not three finite numbers", 3},
        {"nan", twoLinks("\n<limit lower=\"nan\" upper=\"1\"/>"), "not a finite number", 3},
        {"inf", twoLinks("\n<axis xyz=\"inf 0 0\"/>"), "not three finite numbers", 3},
        {"trailing letters", twoLinks("\n<limit lower=\"1.5abc\" upper=\"2\"/>"), "not a finite number", 3},
        {"position beyond 1e4", twoLinks("\n<origin xyz=\"0 20000 0\"/>"), "beyond", 3},
        {"size beyond 1e4", "<robot><link name=\"a\"><visual><geometry>\n<box size=\"1 1 30000\"/></geometry></visual></link></robot>",
         "beyond", 2},
        {"scale beyond 1e4", "<robot><link name=\"a\"><visual><geometry>\n<mesh filename=\"m.stl\" scale=\"1 1 1e5\"/></geometry></visual></link></robot>",
         "beyond", 2},
        {"mimic missing leader", twoLinks("\n<mimic joint=\"ghost\"/>"), "missing joint \"ghost\"", 2},
        {"mimic itself", twoLinks("\n<mimic joint=\"j\"/>"), "mimics itself", 2},
        {"mimic cycle", R"(<robot><link name="a"/><link name="b"/><link name="c"/>
<joint name="j1" type="revolute"><parent link="a"/><child link="b"/><mimic joint="j2"/></joint>
<joint name="j2" type="revolute"><parent link="a"/><child link="c"/><mimic joint="j1"/></joint></robot>)",
         "mimic cycle", 2},
    };
    // rfind(prefix, 0) == 0 checks that the message begins with "t.urdf:N: " rather than
    // containing it somewhere.
    for (const HostileCase& c : cases) {
        const std::string message = refusal(c.text);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.rfind(fmt::format("t.urdf:{}: ", c.line), 0), 0u) << c.what << ": " << message;
    }
}

// Four bad visuals (zero box side, negative radius, capsule, zero mesh scale) are dropped with a
// warning each, leaving only the 0.5 sphere. The revolute joint's zero axis and reversed limits
// warn, while the fixed joint's zero axis does not.
TEST(UrdfReader, SoftProblemsWarnAndTheLoadGoesOn) {
    const UrdfModel model = readOk(R"(<robot><link name="a"><visual><geometry><box size="0 1 1"/></geometry></visual>
<visual><geometry><sphere radius="-1"/></geometry></visual>
<visual><geometry><capsule radius="1" length="1"/></geometry></visual>
<visual><geometry><mesh filename="z.stl" scale="0 1 1"/></geometry></visual>
<visual><geometry><sphere radius="0.5"/></geometry></visual></link><link name="b"/><link name="c"/>
<joint name="still" type="revolute"><parent link="a"/><child link="b"/><axis xyz="0 0 0"/>
<limit lower="1" upper="-1"/></joint>
<joint name="glued" type="fixed"><parent link="a"/><child link="c"/><axis xyz="0 0 0"/></joint></robot>)");
    EXPECT_EQ(model.warnings.size(), 6u); // four geometries, zero axis, lower > upper; not the fixed axis
    ASSERT_EQ(body(model, "a").geoms.size(), 1u);
    // A sphere's radius is stored in size.x.
    EXPECT_EQ(body(model, "a").geoms[0].size.x, 0.5);
    // The joint loads with its zero axis kept and its reversed limits dropped on the body: not
    // limited, lower and upper 0.
    const UrdfJoint* still = body(model, "b").firstJoint();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->axis, glm::dvec3(0.0));
    EXPECT_FALSE(still->limited);
    EXPECT_EQ(still->lower, 0.0);
    EXPECT_EQ(still->upper, 0.0);
    EXPECT_EQ(model.joints[0].lower, 1.0); // the limits pass sees what the file says
}

// The locale name is copied into a string because the pointer setlocale returns may be overwritten
// by the next call; the locale is restored before any check so a failing check cannot leave it
// German, where the decimal separator is a comma.
TEST(UrdfReader, NumbersIgnoreAGermanLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps.sh generates de_DE.UTF-8";
    const UrdfModel model = readOk(twoLinks(R"(<limit lower="-1.57" upper="1.57"/>)"));
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(model.joints.at(0).upper, 1.57);
    EXPECT_EQ(body(model, "b").firstJoint()->lower, -1.57);
}

// parseFiniteNumber takes one finite decimal token with surrounding whitespace and a single
// leading sign; parseFiniteNumbers needs exactly the asked count, split by any whitespace;
// isValidUtf8 rejects each of the listed byte sequences.
TEST(UrdfText, NumberTokens) {
    EXPECT_EQ(parseFiniteNumber(" +2.5e-1 "), 0.25);
    EXPECT_EQ(parseFiniteNumber("-0"), 0.0);
    for (const char* bad : {"", " ", "1,5", "1.5abc", "nan", "-inf", "0x10", "+-1", "++1", "1 2"})
        EXPECT_FALSE(parseFiniteNumber(bad)) << bad;
    EXPECT_EQ(parseFiniteNumbers("1\t2\r\n3", 3), (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(parseFiniteNumbers("1 2", 3));
    EXPECT_FALSE(parseFiniteNumbers("1 2 3 4", 3));
    EXPECT_TRUE(isValidUtf8("Gelenk \xc3\xa4 \xe2\x82\xac \xf0\x9f\xa4\x96"));
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"})
        EXPECT_FALSE(isValidUtf8(bad));
}

// Links l0 to l(n-1) in a single chain: joint ji has parent l(i-1) and child li, each 0.01 up, so
// the last link is n-1 joints deep.
std::string chain(std::size_t links) {
    std::string text = "<robot name=\"chain\">\n";
    for (std::size_t i = 0; i < links; ++i)
        text += fmt::format("<link name=\"l{}\"/>\n", i);
    for (std::size_t i = 1; i < links; ++i)
        text += fmt::format("<joint name=\"j{}\" type=\"revolute\"><parent link=\"l{}\"/><child link=\"l{}\"/>"
                            "<origin xyz=\"0 0 0.01\"/><limit lower=\"-1\" upper=\"1\"/></joint>\n",
                            i, i - 1, i);
    return text + "</robot>\n";
}

// Bodies are the links plus the world body at index 0, so link li sits at index i+1 and the last
// link's parent, the link before it, sits at index kUrdfMaxLinks - 1.
TEST(UrdfReader, TenThousandLinkChainLoadsAndOneMoreIsRefused) {
    const UrdfModel model = readOk(chain(kUrdfMaxLinks));
    ASSERT_EQ(model.bodies.size(), kUrdfMaxLinks + 1);
    EXPECT_EQ(model.bodies.back().name, "l9999");
    EXPECT_EQ(model.bodies.back().parent, static_cast<int>(kUrdfMaxLinks - 1));
    EXPECT_NE(refusal(chain(kUrdfMaxLinks + 1)).find("more than 10000 links"), std::string::npos);
}

// readUrdfFile checks the file type before reading: a fifo is refused at once instead of blocking
// on open, /dev/zero is refused as a device, a sparse file one byte over kUrdfMaxFileBytes is
// refused by size without writing its data, and a missing file or a folder fails too.
TEST(UrdfReader, OnlyRegularFilesOfBoundedSizeAreRead) {
    vornix_test::TempFolder dir("urdf-files");
    UrdfModel model;
    std::string error;

    const fs::path fifo = dir / "pipe.urdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readUrdfFile(fifo, model, error)); // returns at once: no writer is waited for
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    EXPECT_FALSE(readUrdfFile("/dev/zero", model, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    const fs::path big = dir.write("big.urdf", "<robot>");
    fs::resize_file(big, kUrdfMaxFileBytes + 1); // sparse
    EXPECT_FALSE(readUrdfFile(big, model, error));
    EXPECT_NE(error.find("larger than 32 MiB"), std::string::npos) << error;

    EXPECT_FALSE(readUrdfFile(dir / "absent.urdf", model, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(readUrdfFile(dir.path(), model, error));
}

} // namespace
