/*
 * Generates the binary STL meshes and URDF for robot test packages. Triangles from the shared
 * shape helpers are scaled and offset into place, then encoded with a "solid <part>" header. Every
 * file is written through the caller's FileWriter, so the caller decides where bytes go.
 */
#include "tools/assetgen/RobotFixtures.h"

#include "tools/assetgen/StlWriter.h"
#include "tools/assetgen/TriangleShapes.h"

#include <fmt/format.h>

namespace oru::assetgen {
namespace {

// The header CAD exporters write: "solid" and the part name, in a binary file.
std::string cadStl(const std::vector<Triangle>& triangles, const std::string& part) {
    // Binary content whose header begins with "solid" is the case a loader must not mistake for
    // ASCII STL.
    return writeBinaryStl(triangles, "solid " + part);
}

// Scaling is per axis and applied before the offset, so the offset is in the scaled units.
std::vector<Triangle> scaled(std::vector<Triangle> triangles, const glm::dvec3& scale, const glm::dvec3& offset = {}) {
    for (Triangle& t : triangles)
        for (glm::dvec3& corner : t)
            corner = corner * scale + offset;
    return triangles;
}

} // namespace

bool writeArmPackageMeshes(const std::filesystem::path& packageFolder, const FileWriter& write) {
    const std::filesystem::path meshes = packageFolder / "meshes";
    // Because of `&=`, every file is still attempted after a failure, and the result is false if
    // any write failed.
    bool ok = true;
    // Millimetres, scaled by 0.001 in the description.
    ok &= write(meshes / "visual/base_link.STL", cadStl(scaled(unitBoxTriangles(), {100, 100, 50}, {0, 0, 50}), "base_link"));
    ok &= write(meshes / "visual/upper_arm.STL",
                cadStl(scaled(unitCylinderTriangles(24), {40, 40, 125}, {0, 0, -125}), "upper_arm"));
    // Metres, mirrored by the scale -1 1 1 in the description.
    ok &= write(meshes / "visual/forearm.STL",
                cadStl(scaled(unitCylinderTriangles(24), {0.03, 0.03, 0.1}, {0.01, 0, -0.1}), "forearm"));
    ok &= write(meshes / "collision/finger.STL",
                cadStl(scaled(unitBoxTriangles(), {0.006, 0.011, 0.031}, {0, 0, -0.03}), "finger_collision"));
    return ok;
}

bool writeBenchRobotPackage(const std::filesystem::path& packageFolder, const FileWriter& write) {
    // Links 0 to 29 use meshes; links 30 to 39 get a 5 cm box primitive instead.
    constexpr int kLinks = 40;
    constexpr int kMeshLinks = 30;
    const char* const folders[] = {"visual", "arm", "leg"};
    std::string urdf = "<?xml version=\"1.0\"?>\n<robot name=\"bench_robot\">\n";
    bool ok = true;
    for (int i = 0; i < kLinks; ++i) {
        urdf += fmt::format("  <link name=\"link_{:02}\">\n    <visual>\n      <geometry>\n", i);
        if (i < kMeshLinks) {
            // Folders rotate by index: link_00 goes in visual, link_01 in arm, link_02 in leg, and
            // so on.
            const std::string folder = folders[i % 3];
            const std::string file = fmt::format("meshes/{}/link_{:02}.STL", folder, i);
            // 125 segments × (2 × 201 − 2) = 50,000 triangles; a little larger each, so no two
            // files are the same.
            const double radius = 20.0 + i;
            ok &= write(packageFolder / file, cadStl(scaled(unitSphereTriangles(125, 201), glm::dvec3(radius)),
                                                     fmt::format("link_{:02}", i)));
            urdf += fmt::format("        <mesh filename=\"package://bench_robot/{}\" scale=\"0.001 0.001 0.001\"/>\n", file);
        } else {
            urdf += "        <box size=\"0.05 0.05 0.05\"/>\n";
        }
        urdf += "      </geometry>\n    </visual>\n  </link>\n";
    }
    for (int i = 1; i < kLinks; ++i) {
        // A tree: link i hangs under link (i - 1) / 2.
        urdf += fmt::format("  <joint name=\"joint_{:02}\" type=\"revolute\">\n"
                            "    <parent link=\"link_{:02}\"/>\n    <child link=\"link_{:02}\"/>\n"
                            "    <origin xyz=\"0 {} -0.1\" rpy=\"0 0 {}\"/>\n    <axis xyz=\"0 1 0\"/>\n"
                            "    <limit lower=\"-1.5\" upper=\"1.5\" effort=\"10\" velocity=\"3\"/>\n  </joint>\n",
                            i, (i - 1) / 2, i, i % 2 ? 0.05 : -0.05, 0.1 * (i % 5));
    }
    urdf += "</robot>\n";
    ok &= write(packageFolder / "urdf/bench_robot.urdf", urdf);
    return ok;
}

} // namespace oru::assetgen
