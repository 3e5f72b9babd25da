// libFuzzer target for the robot description reader and the mesh lookup: arbitrary bytes as a
// URDF must never crash or hang, and a description that reads must hold a consistent tree of
// finite values within the reader's limits.
//   clang++ build: cmake -DCMAKE_CXX_COMPILER=clang++ ... --target fuzz_urdf_reader
//   run:           fuzz_urdf_reader -max_total_time=300 -max_len=16384 -dict=tools/fuzz/urdf.dict corpus/

#include "robot/MeshFileResolver.h"
#include "robot/UrdfReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    oru::UrdfModel model;
    std::string error;
    if (!oru::readUrdfText(text, "fuzz.urdf", model, error)) {
        check(!error.empty() && model.bodies.empty());
        return 0;
    }
    check(!model.bodies.empty() && model.bodies.size() <= oru::kUrdfMaxLinks + 1 && model.bodies[0].parent == -1);
    for (std::size_t i = 1; i < model.bodies.size(); ++i) {
        const oru::UrdfBody& body = model.bodies[i];
        check(body.parent >= 0 && static_cast<std::size_t>(body.parent) < i); // parents come first
        check(finite(body.position) && std::abs(body.position.x) <= oru::kUrdfMaxMagnitude);
        if (const oru::UrdfJoint* joint = body.firstJoint()) {
            check(finite(joint->axis) && std::isfinite(joint->lower) && std::isfinite(joint->upper));
            check(!joint->limited || joint->lower < joint->upper);
        }
        for (const oru::UrdfGeom& geom : body.geoms) {
            check(finite(geom.position) && finite(geom.size) && finite(geom.meshScale));
            // Mesh URIs from the fuzzer must never reach a file outside an empty project folder.
            if (geom.type == oru::UrdfGeomType::Mesh)
                check(!oru::resolveMeshFile(geom.meshUri, "/nonexistent-vornix-fuzz-project"));
        }
    }
    return 0;
}
