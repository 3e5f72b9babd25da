/*
 * Builds a plain-text description of a URDF model. describeModel walks the bodies in order and
 * writes one line per link: its parent joint, formatted by jointText, and each mesh geometry with
 * the file that resolveMeshFile finds in the mesh folder. Along the way it tallies links, meshes,
 * missing meshes and joints by type, and a closing line gives these totals. The joint tally is
 * indexed by position in kJointTypes, so that array also fixes the order of the types in the
 * summary.
 */
#include "tools/project/ModelReport.h"

#include "robot/MeshFileResolver.h"

#include <fmt/format.h>

#include <array>

namespace oru::project {

namespace {

constexpr std::array kJointTypes{UrdfJointType::Revolute, UrdfJointType::Continuous, UrdfJointType::Prismatic,
                                 UrdfJointType::Fixed, UrdfJointType::Floating, UrdfJointType::Planar};

std::string jointText(const UrdfJoint& joint) {
    std::string text = fmt::format("joint {} {}", joint.name, urdfJointTypeName(joint.type));
    if (joint.moves())
        text += fmt::format(" axis ({} {} {})", joint.axis.x, joint.axis.y, joint.axis.z);
    if (joint.limited)
        text += fmt::format(" limits [{}, {}]", joint.lower, joint.upper);
    else if (joint.moves())
        text += " unlimited";
    if (joint.mimic)
        text += fmt::format(" mimics {} x{} {:+}", joint.mimic->leader, joint.mimic->multiplier, joint.mimic->offset);
    return text;
}

} // namespace

ModelReport describeModel(const UrdfModel& model, const std::filesystem::path& meshFolder) {
    ModelReport report;
    std::array<std::size_t, kJointTypes.size()> jointCounts{};
    std::size_t links = 0;
    std::size_t meshes = 0;
    for (const UrdfBody& body : model.bodies) {
        if (body.parent < 0 && body.geoms.empty())
            continue; // the world body, unless a link named "world" gave it geometry
        ++links;
        std::string line = fmt::format("link {}: ", body.name);
        if (body.parentJoint) {
            line += jointText(*body.parentJoint);
            // Adding the bool counts the joint only under the one type it equals.
            for (std::size_t i = 0; i < kJointTypes.size(); ++i)
                jointCounts[i] += body.parentJoint->type == kJointTypes[i];
        } else {
            line += "root";
        }
        for (const UrdfGeom& geom : body.geoms) {
            if (geom.type != UrdfGeomType::Mesh)
                continue;
            ++meshes;
            const auto file = meshFolder.empty() ? std::nullopt : resolveMeshFile(geom.meshUri, meshFolder);
            if (!file)
                ++report.missingMeshes;
            line += fmt::format("; mesh {} -> {}", geom.meshUri, file ? file->string() : std::string("missing"));
        }
        report.text += line + "\n";
    }
    std::string joints;
    for (std::size_t i = 0; i < kJointTypes.size(); ++i)
        if (jointCounts[i])
            joints += fmt::format("{}{} {}", joints.empty() ? "" : ", ", jointCounts[i], urdfJointTypeName(kJointTypes[i]));
    report.text += fmt::format("{} links; joints: {}; {} meshes, {} missing\n", links,
                               joints.empty() ? std::string("none") : joints, meshes, report.missingMeshes);
    return report;
}

} // namespace oru::project
