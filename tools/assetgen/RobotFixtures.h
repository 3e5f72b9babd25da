#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace oru::assetgen {

// Writes one file; false when it could not be written.
using FileWriter = std::function<bool(const std::filesystem::path&, const std::string&)>;

// The binary STLs of the test package "urdf/vx_arm" (its description and ASCII meshes are
// committed under tests/fixtures/urdf): millimetre parts whose 80-byte header starts with
// "solid", as CAD exporters write them, one ".stl" among ".STL", and "finger" in two folders.
bool writeArmPackageMeshes(const std::filesystem::path& packageFolder, const FileWriter& write);

// The benchmark robot "bench_robot": 40 links in a tree, 30 of them with a binary STL of
// 50,000 triangles in three subfolders of meshes/ (".STL", package:// URIs, millimetres),
// the other ten with primitives; urdf/bench_robot.urdf.
bool writeBenchRobotPackage(const std::filesystem::path& packageFolder, const FileWriter& write);

} // namespace oru::assetgen
