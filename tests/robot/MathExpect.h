/*
 * Tolerance checks for glm vectors, quaternions and 3x3 matrices, plus finiteness and length
 * helpers. The checks return gtest assertion results, so a failed check prints both values. Each
 * comparison walks the components in order and stops at the first one outside the tolerance.
 */
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace oru::testing {

inline ::testing::AssertionResult vecNear(const glm::vec3& actual, const glm::vec3& expected,
                                          float tolerance) {
    for (int i = 0; i < 3; ++i) {
        // The test is written as a negated <= so that a NaN component, which compares false,
        // counts as a failure instead of passing.
        if (!(std::abs(actual[i] - expected[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                   << expected.x << ", " << expected.y << ", " << expected.z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Same rotation: q and -q both count.
inline ::testing::AssertionResult sameRotation(const glm::quat& actual, const glm::quat& expected,
                                               float tolerance) {
    const float d = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                    actual.w * expected.w;
    // A negative dot product means the two quaternions lie in opposite hemispheres, and flipping
    // actual's sign before the componentwise check lets q and -q match. For example, actual
    // (0,0,0,-1) against expected (0,0,0,1) gives d = -1, so actual is compared as (0,0,0,1).
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) {
        if (!(std::abs(sign * actual[i] - expected[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "(x " << actual.x << ", y " << actual.y << ", z " << actual.z << ", w "
                   << actual.w << ") vs (x " << expected.x << ", y " << expected.y << ", z "
                   << expected.z << ", w " << expected.w << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult matNear(const glm::mat3& actual, const glm::mat3& expected,
                                          float tolerance) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            // glm matrices index column first, so [c][r] is row r of column c, which the failure
            // message reports that way.
            if (!(std::abs(actual[c][r] - expected[c][r]) <= tolerance)) {
                return ::testing::AssertionFailure() << "entry row " << r << " column " << c
                                                     << ": " << actual[c][r] << " vs "
                                                     << expected[c][r];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool isFinite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

inline float quatLength(const glm::quat& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

} // namespace oru::testing
