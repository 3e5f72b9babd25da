/*
 * Float rotation and vector helpers for the transform tree and the limb solver: quaternion
 * product, inverse and vector rotation, conversions between quaternions, matrices and Euler
 * angles, look rotations, step-limited moves and turns, composing and relating
 * position-rotation-scale records, and an analytic two-bone solve. Products are written out over
 * dot3 and cross3, so their rounding does not depend on glm. Quaternions are built with glm's (w,
 * x, y, z) constructor order. Many functions return identity, the input or zero for zero vectors,
 * a zero quaternion or near-zero scale components instead of dividing by them.
 */
#include "robot/RotationMath.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace oru {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRadToDeg = 57.29578f;

// Written out so that the float rounding does not depend on glm's implementation.
float dot3(const glm::vec3& a, const glm::vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

glm::vec3 cross3(const glm::vec3& a, const glm::vec3& b) {
    return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float lengthOf(const glm::vec3& v) {
    return std::sqrt(dot3(v, v));
}

bool isZero(const glm::vec3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Keeps acos defined when rounding pushes a cosine just past ±1; 1.0000001 would give NaN.
float limitCosine(float c) {
    return std::min(std::max(c, -1.0f), 1.0f);
}

// Rotation matrix with entries m[row][column], as the decomposition formulas index it.
struct RowMajor3 {
    float m[3][3];
};

// Standard unit-quaternion formula; for a quaternion of another length the result is not a
// rotation.
RowMajor3 rowMajorMatrix(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    RowMajor3 r{};
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y - w * z);
    r.m[0][2] = 2.0f * (x * z + w * y);
    r.m[1][0] = 2.0f * (x * y + w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z - w * x);
    r.m[2][0] = 2.0f * (x * z - w * y);
    r.m[2][1] = 2.0f * (y * z + w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

// Fallback up hint when the given one is parallel to the forward axis (or zero): Z, unless
// the forward axis itself is nearly Z.
glm::vec3 fallbackUp(float forwardZ) {
    return std::abs(forwardZ) < 0.9999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
}

bool upIsParallel(const glm::vec3& forward, const glm::vec3& up) {
    // Near 1, adjacent floats differ by more than 1e-8, so this holds only when |dot| rounds to
    // exactly 1; the callers' zero-cross checks cover near-parallel cases.
    return std::abs(std::abs(dot3(forward, up)) - 1.0f) <= 1e-8f;
}

glm::mat3 matrixFromColumns(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z) {
    return glm::mat3(x, y, z);
}

} // namespace

// Hamilton product a·b, so rotating by the result applies b first, then a: w = a.w·b.w − av·bv and
// the vector part is a.w·bv + b.w·av + av × bv.
glm::quat quatMul(const glm::quat& a, const glm::quat& b) {
    const glm::vec3 av(a.x, a.y, a.z);
    const glm::vec3 bv(b.x, b.y, b.z);
    const glm::vec3 c = cross3(av, bv);
    const float x = a.w * b.x + b.w * a.x + c.x;
    const float y = a.w * b.y + b.w * a.y + c.y;
    const float z = a.w * b.z + b.w * a.z + c.z;
    const float w = a.w * b.w - dot3(av, bv);
    return glm::quat(w, x, y, z);
}

// Conjugate over squared norm, so non-unit quaternions invert too; for a unit one this is the
// conjugate.
glm::quat quatInverse(const glm::quat& q) {
    const float normSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (normSq == 0.0f) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::quat(q.w / normSq, -q.x / normSq, -q.y / normSq, -q.z / normSq);
}

// Computes v + 2w(u × v) + 2u × (u × v), valid for unit q: for 90° about Z (w = z ≈ 0.7071) and v
// = (1,0,0), uv = (0,0.7071,0), uuv = (−0.5,0,0), and the result is (0,1,0).
glm::vec3 rotateVector(const glm::quat& q, const glm::vec3& v) {
    const glm::vec3 u(q.x, q.y, q.z);
    const glm::vec3 uv = cross3(u, v);
    const glm::vec3 uuv = cross3(u, uv);
    return v + (2.0f * q.w) * uv + 2.0f * uuv;
}

// The axis is used as given, so it must be unit length for the result to be a unit quaternion.
glm::quat axisAngle(const glm::vec3& axis, float angleRad) {
    const float half = angleRad / 2.0f;
    const float s = std::sin(half);
    return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

// Copies r.m[row][col] into glm's m[col][row], so both describe the same matrix.
glm::mat3 rotationMatrix(const glm::quat& q) {
    const RowMajor3 r = rowMajorMatrix(q);
    glm::mat3 m(1.0f);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            m[col][row] = r.m[row][col];
        }
    }
    return m;
}

// Row 1, column 0 of the rotation matrix: the Y component of the rotated X axis.
float m10(const glm::quat& q) {
    return 2.0f * (q.x * q.y + q.w * q.z);
}

// Row 2, column 0 of the rotation matrix: the Z component of the rotated X axis.
float m20(const glm::quat& q) {
    return 2.0f * (q.x * q.z - q.w * q.y);
}

// Near |w| = 1 acos loses precision, so the angle comes from asin of the vector part's length; a
// negative w gives 2π minus it, keeping the result in [0, 2π]. w = −1 gives 2π; w = −0.5 takes the
// acos branch and gives about 4.19 rad.
float quatAngle(const glm::quat& q) {
    if (std::abs(q.w) > 0.87758255f) {
        const float vectorLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        const float a = 2.0f * std::asin(std::min(vectorLength, 1.0f));
        return q.w < 0.0f ? kTwoPi - a : a;
    }
    return 2.0f * std::acos(limitCosine(q.w));
}

// Divides the vector part by sin(angle/2) = sqrt(1 − w²); with no rotation the axis is undefined
// and Z is returned.
glm::vec3 quatAxis(const glm::quat& q) {
    const float sinSq = 1.0f - q.w * q.w;
    if (sinSq <= 0.0f) {
        return glm::vec3(0.0f, 0.0f, 1.0f);
    }
    const float s = std::sqrt(sinSq);
    return glm::vec3(q.x / s, q.y / s, q.z / s);
}

// Expects unit vectors: the thresholds and the half-angle formula use the raw dot product. a = X
// and b = Y give c = 0, v = (0,0,1), s = √2 and the quaternion (0.7071, 0, 0, 0.7071), 90° about
// Z.
glm::quat fromTo(const glm::vec3& a, const glm::vec3& b) {
    if (isZero(a) || isZero(b)) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    const float c = dot3(a, b);
    if (c >= 0.9999999f) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    const glm::vec3 v = cross3(a, b);
    // Opposite vectors whose dot product rounds to just above -0.9999999 still have an
    // exactly zero cross product, which leaves the general formula without an axis.
    if (c < -0.9999999f || (c < 0.0f && isZero(v))) {
        // Any axis perpendicular to a serves for a half turn: Z × a, or X × a when a lies nearly
        // along Z and that cross product is too short.
        glm::vec3 axis = cross3(glm::vec3(0.0f, 0.0f, 1.0f), a);
        if (dot3(axis, axis) < 1.1920929e-7f) {
            axis = cross3(glm::vec3(1.0f, 0.0f, 0.0f), a);
        }
        axis = normalise(axis);
        // A half turn exactly: cos(π/2) is 0, not the float rounding of it.
        return glm::quat(0.0f, axis.x, axis.y, axis.z);
    }
    // For unit inputs s = 2cos(θ/2), so w = cos(θ/2) and v/s = axis·sin(θ/2), since |a × b| = sin
    // θ.
    const float s = std::sqrt(2.0f * (1.0f + c));
    return glm::quat(s / 2.0f, v.x / s, v.y / s, v.z / s);
}

// A zero vector is returned unchanged, so callers test the result with isZero.
glm::vec3 normalise(const glm::vec3& v) {
    const float length = lengthOf(v);
    if (length == 0.0f) {
        return v;
    }
    return v / length;
}

// The part of a perpendicular to b; a zero b leaves a as it is.
glm::vec3 reject(const glm::vec3& a, const glm::vec3& b) {
    const float bb = dot3(b, b);
    if (bb == 0.0f) {
        return a;
    }
    return a - (dot3(a, b) / bb) * b;
}

// Unsigned angle in [0, π]; a zero vector on either side gives 0.
float between(const glm::vec3& a, const glm::vec3& b) {
    if (isZero(a) || isZero(b)) {
        return 0.0f;
    }
    return std::acos(limitCosine(dot3(normalise(a), normalise(b))));
}

// Angle in [−π, π] whose sign tells on which side of n the cross product a × b lies; n need not be
// unit. a = X and b = Y give π/2 with n = Z and −π/2 with n = −Z.
float signedAngle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& n) {
    const float lengths = lengthOf(a) * lengthOf(b);
    if (lengths == 0.0f) {
        return 0.0f;
    }
    const float angle = std::acos(limitCosine(dot3(a, b) / lengths));
    return dot3(cross3(a, b), n) < 0.0f ? -angle : angle;
}

glm::vec3 reciprocal(const glm::vec3& v) {
    glm::vec3 r;
    for (int i = 0; i < 3; ++i) {
        const double c = v[i];
        // Computed in double; a component of magnitude at most 1e-8 maps to 0 instead of to a huge
        // or infinite value.
        r[i] = std::abs(c) <= 1e-8 ? 0.0f : static_cast<float>(1.0 / c);
    }
    return r;
}

// X runs along forward, Y = up × X and Z = X × Y, which is up's part perpendicular to forward;
// forward X with up Z gives Y = (0,1,0) and Z = (0,0,1), the identity.
glm::quat lookRotationX(const glm::vec3& forward, const glm::vec3& up) {
    const glm::vec3 x = normalise(forward);
    if (isZero(x)) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    glm::vec3 u = normalise(up);
    if (upIsParallel(x, u)) {
        u = fallbackUp(x.z);
    }
    glm::vec3 y = normalise(cross3(u, x));
    // A zero up, or one parallel to forward whose dot product rounded away from ±1, leaves
    // no side axis; use the fallback hint as for the parallel case.
    if (isZero(y)) {
        y = normalise(cross3(fallbackUp(x.z), x));
    }
    const glm::vec3 z = cross3(x, y);
    return quatFromMatrix(matrixFromColumns(x, y, z));
}

// Y runs along forward, X = Y × up and Z = X × Y, again up's part perpendicular to forward;
// forward Y with up Z gives the identity.
glm::quat lookRotationY(const glm::vec3& forward, const glm::vec3& up) {
    const glm::vec3 y = normalise(forward);
    if (isZero(y)) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    glm::vec3 u = normalise(up);
    if (upIsParallel(y, u)) {
        u = fallbackUp(y.z);
    }
    glm::vec3 x = normalise(cross3(y, u));
    if (isZero(x)) {
        x = normalise(cross3(y, fallbackUp(y.z)));
    }
    const glm::vec3 z = cross3(x, y);
    return quatFromMatrix(matrixFromColumns(x, y, z));
}

glm::quat quatFromMatrix(const glm::mat3& m) {
    // eRC: row R, column C (glm indexes [column][row]).
    const float e00 = m[0][0], e01 = m[1][0], e02 = m[2][0];
    const float e10 = m[0][1], e11 = m[1][1], e12 = m[2][1];
    const float e20 = m[0][2], e21 = m[1][2], e22 = m[2][2];
    const float trace = e00 + e11 + e22;
    // The branch divides by 4 times a component of at least 1/sqrt(6) for a rotation, so no
    // precision is lost; its square root argument is at least 1 for any finite matrix.
    if (trace >= e00 && trace >= e11 && trace >= e22) {
        // For the identity matrix the trace is 3, so s = 4, w = 1 and the vector part is zero.
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        return glm::quat(0.25f * s, (e21 - e12) / s, (e02 - e20) / s, (e10 - e01) / s);
    }
    // Otherwise the largest diagonal entry chooses which component comes from the square root,
    // which keeps the divisor large.
    if (e00 >= e11 && e00 >= e22) {
        const float s = std::sqrt(1.0f + e00 - e11 - e22) * 2.0f; // 4x
        return glm::quat((e21 - e12) / s, 0.25f * s, (e01 + e10) / s, (e02 + e20) / s);
    }
    if (e11 >= e22) {
        const float s = std::sqrt(1.0f + e11 - e00 - e22) * 2.0f; // 4y
        return glm::quat((e02 - e20) / s, (e01 + e10) / s, 0.25f * s, (e12 + e21) / s);
    }
    const float s = std::sqrt(1.0f + e22 - e00 - e11) * 2.0f; // 4z
    return glm::quat((e10 - e01) / s, (e02 + e20) / s, (e12 + e21) / s, 0.25f * s);
}

glm::vec3 eulerDegrees(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Returns pitch, yaw and roll in degrees: pitch in [−90, 90] from asin, yaw and roll from
    // atan2 in [−180, 180]; a sine of magnitude 1 or more from rounding sets pitch to ±90 instead
    // of reaching asin.
    const float sinPitch = 2.0f * (x * w - y * z);
    const float pitch = std::abs(sinPitch) >= 1.0f ? std::copysign(kPi / 2.0f, sinPitch)
                                                   : std::asin(sinPitch);
    const float yaw = std::atan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y));
    const float roll = std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
    return glm::vec3(pitch * kRadToDeg, yaw * kRadToDeg, roll * kRadToDeg);
}

// step = timeStepS · speed, and a target within reach is returned exactly: current 0, target
// (10,0,0), timeStepS 0.5 and speed 4 give step 2 and (2,0,0). A step of zero or less leaves
// current in place.
glm::vec3 moveTowards(const glm::vec3& current, const glm::vec3& target, float timeStepS,
                      float speed) {
    const glm::vec3 delta = target - current;
    const float distance = lengthOf(delta);
    const float step = timeStepS * speed;
    if (distance > step) {
        return step > 0.0f ? current + delta * step / distance : current;
    }
    return target;
}

// Turns a toward b by at most timeStepS · speed radians about the axis between them, keeping a's
// length; once b is within reach, b itself is returned. Inputs should be unit vectors, as fromTo
// expects. a = X and b = Y with a step of 0.5 give X turned 0.5 rad about Z.
glm::vec3 turnTowards(const glm::vec3& a, const glm::vec3& b, float timeStepS, float speed) {
    if (isZero(a) || isZero(b)) {
        return a;
    }
    const glm::quat q = fromTo(a, b);
    const float angle = quatAngle(q);
    const float step = timeStepS * speed;
    if (std::abs(angle) > step) {
        const float limit = std::max(step, 0.0f);
        const float turn = std::min(std::max(angle, -limit), limit);
        return rotateVector(axisAngle(quatAxis(q), turn), a);
    }
    return b;
}

// Same formula as the transform tree: scales multiply per component, and the parent's scale
// applies to the child's position before the parent's rotation.
TransformRecord compose(const TransformRecord& parent, const TransformRecord& child) {
    TransformRecord r;
    r.rotation = quatMul(parent.rotation, child.rotation);
    r.scale = parent.scale * child.scale;
    r.position = parent.position + rotateVector(parent.rotation, parent.scale * child.position);
    return r;
}

// Inverse of compose: for a unit parent rotation and no near-zero parent scale component,
// compose(parent, relative(node, parent)) gives node back up to rounding.
TransformRecord relative(const TransformRecord& node, const TransformRecord& parent) {
    const glm::quat parentInverse = quatInverse(parent.rotation);
    const glm::vec3 parentScaleInverse = reciprocal(parent.scale);
    TransformRecord r;
    r.rotation = quatMul(parentInverse, node.rotation);
    r.scale = node.scale * parentScaleInverse;
    r.position = rotateVector(parentInverse, node.position - parent.position) * parentScaleInverse;
    return r;
}

bool vectorsEqual(const glm::vec3& a, const glm::vec3& b) {
    return std::abs(a.x - b.x) <= 1e-8f && std::abs(a.y - b.y) <= 1e-8f &&
           std::abs(a.z - b.z) <= 1e-8f;
}

// q and −q are the same rotation, so either sign matches; the tolerance is absolute per component.
bool rotationsEqual(const glm::quat& a, const glm::quat& b) {
    const auto close = [](float u, float v) { return std::abs(u - v) <= 1e-8f; };
    const bool same = close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z) && close(a.w, b.w);
    const bool negated =
        close(-a.x, b.x) && close(-a.y, b.y) && close(-a.z, b.z) && close(-a.w, b.w);
    return same || negated;
}

// Checks only that each code is 0, 1 or 2.
bool isValidAxisOrder(int axis1, int axis2, int axis3) {
    const auto valid = [](int code) { return code >= 0 && code <= 2; };
    return valid(axis1) && valid(axis2) && valid(axis3);
}

// Splits the rotation matrix of q into three angles in radians, about axis1, axis2 and axis3. When
// assert is compiled out, invalid codes return zero angles.
glm::vec3 eulerDecompose(const glm::quat& q, int axis1, int axis2, int axis3) {
    assert(isValidAxisOrder(axis1, axis2, axis3) &&
           "eulerDecompose(): axis codes must be 0 (X), 1 (Y) or 2 (Z)");
    if (!isValidAxisOrder(axis1, axis2, axis3)) {
        return glm::vec3(0.0f);
    }
    const RowMajor3 r = rowMajorMatrix(q);
    const auto& M = r.m;
    // odd is set when axis2 is not the cyclic successor of axis1, and i, j, k are the axes in the
    // order the formulas use: axes (0,1,2) give odd false, j = 1, k = 2, while axes (0,2,1) give
    // odd true, j = 2, k = 1.
    const bool odd = (axis1 + 1) % 3 != axis2;
    const int i = axis1;
    const int j = (axis1 + 1 + (odd ? 1 : 0)) % 3;
    const int k = (axis1 + 2 - (odd ? 1 : 0)) % 3;
    // Of the two solutions, take the one with θ1 in [0, π].
    const auto flipFirst = [odd](float t1) { return (odd && t1 < 0.0f) || (!odd && t1 > 0.0f); };

    float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
    // First and last axis equal: θ2 is the angle between axis i and its image, from column i;
    // otherwise θ2 comes from row i.
    if (axis1 == axis3) {
        t1 = std::atan2(M[j][i], M[k][i]);
        const float s = std::sqrt(M[j][i] * M[j][i] + M[k][i] * M[k][i]);
        if (flipFirst(t1)) {
            t1 = t1 > 0.0f ? t1 - kPi : t1 + kPi;
            t2 = -std::atan2(s, M[i][i]);
        } else {
            t2 = std::atan2(s, M[i][i]);
        }
        const float s1 = std::sin(t1);
        const float c1 = std::cos(t1);
        t3 = std::atan2(c1 * M[j][k] - s1 * M[k][k], c1 * M[j][j] - s1 * M[k][j]);
    } else {
        t1 = std::atan2(M[j][k], M[k][k]);
        const float c = std::sqrt(M[i][i] * M[i][i] + M[i][j] * M[i][j]);
        if (flipFirst(t1)) {
            t1 = t1 > 0.0f ? t1 - kPi : t1 + kPi;
            t2 = std::atan2(-M[i][k], -c);
        } else {
            t2 = std::atan2(-M[i][k], c);
        }
        const float s1 = std::sin(t1);
        const float c1 = std::cos(t1);
        t3 = std::atan2(s1 * M[k][i] - c1 * M[j][i], c1 * M[j][j] - s1 * M[k][j]);
    }
    // Even orders use the formulas with all signs reversed, so the angles are negated.
    if (!odd) {
        return glm::vec3(-t1, -t2, -t3);
    }
    return glm::vec3(t1, t2, t3);
}

// Moves middle and end so that the end reaches target, or points at it when out of reach. Bone
// lengths come from the current positions; root.position and end.rotation are left as they are,
// and root and middle turn by the swing between their old and new bone directions.
void solveTwoBone(TransformRecord& root, TransformRecord& middle, TransformRecord& end,
                  const glm::vec3& hint, const glm::vec3& target, bool stretch,
                  float stretchStart, float stretchMax) {
    const glm::vec3 p0 = root.position;
    const glm::vec3 p1 = middle.position;
    const glm::vec3 p2 = end.position;

    float upper = lengthOf(p1 - p0);
    float lower = lengthOf(p2 - p1);
    float total = upper + lower;

    const glm::vec3 toTarget = target - p0;
    float distance = lengthOf(toTarget);
    glm::vec3 direction(1.0f, 0.0f, 0.0f);
    // A target on the root is treated as 1e-4 away along X.
    if (distance < 1e-4f) {
        distance = 1e-4f;
    } else {
        direction = toTarget / distance;
    }

    // Direction in which the middle joint bends away from the root-target line.
    glm::vec3 bend(0.0f, 1.0f, 0.0f);
    const glm::vec3 toHint = hint - p0;
    // With the hint at the root the bend stays +Y; a hint on the root-target line falls back to an
    // axis perpendicular to that line.
    if (dot3(toHint, toHint) >= 1e-8f) {
        const glm::vec3 side = cross3(direction, toHint);
        if (dot3(side, side) < 1e-8f) {
            const glm::vec3& d = direction;
            // Uses Z unless direction lies mostly along Z, then X; that axis's part perpendicular
            // to direction, crossed with direction, gives a bend perpendicular to the line.
            glm::vec3 e = std::abs(d.z) > std::abs(d.x) && std::abs(d.z) > std::abs(d.y)
                              ? glm::vec3(1.0f, 0.0f, 0.0f)
                              : glm::vec3(0.0f, 0.0f, 1.0f);
            e = normalise(e - dot3(e, d) * d);
            bend = cross3(e, d);
        } else {
            // The hint's part perpendicular to the root-target line, so the middle joint bends
            // toward the hint.
            bend = normalise(toHint - dot3(toHint, direction) * direction);
        }
    }

    if (stretch) {
        const float range = stretchMax - stretchStart;
        if (range > 1e-4f && total > 1e-4f) {
            // Ramps from 0 at distance/total = stretchStart to stretchMax − 1 at stretchMax: with
            // 0.9 and 1.2, a ratio of 1.05 gives 0.5 · 0.2 = 0.1, so both bones become 10% longer.
            const float amount =
                std::min(std::max((distance / total - stretchStart) / range, 0.0f), 1.0f) *
                (stretchMax - 1.0f);
            if (amount > 1e-4f) {
                upper *= 1.0f + amount;
                lower *= 1.0f + amount;
                total *= 1.0f + amount;
            }
        }
    }

    glm::vec3 newMiddle;
    glm::vec3 newEnd;
    // Out of reach: the chain lies straight toward the target, and the end stops at total, short
    // of it.
    if (distance >= total) {
        newMiddle = p0 + direction * upper;
        newEnd = p0 + direction * total;
    } else {
        // Cosine of the root angle by the law of cosines. A target nearer than
        // |upper - lower| puts it outside [-1, 1]: the chain then folds fully.
        const double divisor = 2.0 * static_cast<double>(upper) * static_cast<double>(distance);
        double cosRoot = 0.0;
        if (divisor != 0.0) {
            const double dd = static_cast<double>(distance) * distance;
            const double uu = static_cast<double>(upper) * upper;
            const double ll = static_cast<double>(lower) * lower;
            cosRoot = std::clamp((dd + uu - ll) / divisor, -1.0, 1.0);
        }
        // height = upper · sin(root angle) off the line, and along = upper · |cos|, taking the
        // sign of cos: upper = lower = 1 and distance = √2 give cos ≈ 0.7071, so the middle sits
        // 0.7071 along the line and 0.7071 toward bend.
        const float height = static_cast<float>(std::sin(std::acos(cosRoot)) * upper);
        const float alongSq = upper * upper - height * height;
        float along = alongSq > 0.0f ? std::sqrt(alongSq) : 0.0f;
        if (cosRoot < 0.0) {
            along = -along;
        }
        newMiddle = p0 + direction * along + bend * height;
        newEnd = target;
    }

    // The swing is multiplied on the left, so it applies in world terms after the existing
    // rotation; the directions are normalised because fromTo expects unit vectors.
    root.rotation = quatMul(fromTo(normalise(p1 - p0), normalise(newMiddle - p0)), root.rotation);
    middle.rotation =
        quatMul(fromTo(normalise(p2 - p1), normalise(newEnd - newMiddle)), middle.rotation);
    middle.position = newMiddle;
    end.position = newEnd;
}

} // namespace oru
