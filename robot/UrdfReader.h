#pragma once

#include "robot/UrdfModel.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace oru {

// Limits of what the reader accepts; beyond them a description is refused, not truncated.
inline constexpr std::size_t kUrdfMaxFileBytes = 32u * 1024u * 1024u;
inline constexpr std::size_t kUrdfMaxLinks = 10'000;
inline constexpr std::size_t kUrdfMaxGeoms = 100'000;
inline constexpr double kUrdfMaxMagnitude = 1e4; // positions (m), sizes (m), mesh scales

// Reads a robot description in one pass: the body tree under the world body "world", each
// body's pose, first joint and geometry, and every joint's type and limit in document order.
//
// Refused, with "<file>:<line>: <reason>" in `error` and `out` left empty: malformed XML, no
// "robot" root, no link, duplicate link or joint names, an unknown joint type, a joint
// without name, type, parent or child, a joint naming a missing link, a link with two parents,
// a cycle, several root links, names or mesh file names that are not UTF-8, a number that is
// not a finite number, positions, sizes or scales beyond 1e4, a mimic joint whose leader is
// missing, itself or part of a mimic cycle, more than 10,000 links or 100,000 geometries.
// Loaded with a warning: a zero axis on a moving joint (the joint stays still), lower > upper
// (no limit), a size <= 0 or a zero scale (that geometry left out), a geometry of no known
// shape. The reader touches no file but the one it reads and logs nothing.
bool readUrdfFile(const std::filesystem::path& file, UrdfModel& out, std::string& error);

// The same on text already in memory; `sourceName` starts the messages.
bool readUrdfText(std::string_view text, std::string_view sourceName, UrdfModel& out, std::string& error);

} // namespace oru
