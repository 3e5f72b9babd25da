#pragma once

#include "tools/assetgen/FbxAsciiWriter.h"

namespace oru::assetgen {

// Collects boxes into one FBX geometry, six flat quads each.
class BoxGeometryBuilder {
public:
    // A box of square section (half side `halfThickness`) from `from` to `to`.
    void addBoxAlong(const glm::dvec3& from, const glm::dvec3& to, double halfThickness, int materialSlot);
    // An axis-aligned box.
    void addBox(const glm::dvec3& minimum, const glm::dvec3& maximum, int materialSlot);
    FbxGeometry take() { return std::move(geometry_); }

private:
    // Corners in the order (−,−,−) (+,−,−) (+,+,−) (−,+,−) (−,−,+) (+,−,+) (+,+,+) (−,+,+) of
    // the box's own axes.
    void addCorners(const glm::dvec3 corners[8], const glm::dvec3 axes[3], int materialSlot);
    FbxGeometry geometry_;
};

} // namespace oru::assetgen
