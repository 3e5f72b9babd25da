#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

// Rotation and vector operations shared by the retarget solver and its stages.
//
// Everything is single precision unless a comment says double. glm::quat stores (x, y, z, w)
// and its constructor takes (w, x, y, z). The quaternion operations are written out by their
// formulas instead of calling glm's operators, so that the float results, rounding included,
// are those of the formulas below and do not change with glm's version. Angles are radians
// unless a name says degrees.
//
// Degenerate input never turns into NaN: zero vectors, the zero quaternion, slightly non-unit
// quaternions, parallel look directions and two-bone targets that cannot be reached all have a
// defined result, documented per function.

namespace oru {

// Position, rotation and scale of one transform in some common frame.
struct TransformRecord {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // identity; glm order (w, x, y, z)
    glm::vec3 scale{1.0f};                      // per axis, applied before the rotation
};

// Hamilton product a·b (b applied first, then a):
// (a.w b.v + b.w a.v + a.v × b.v, a.w b.w - a.v·b.v).
glm::quat quatMul(const glm::quat& a, const glm::quat& b);

// Conjugate divided by the squared norm. The all-zero quaternion has no inverse and gives the
// identity.
glm::quat quatInverse(const glm::quat& q);

// v turned by q: v + 2 q.w (u × v) + 2 u × (u × v), u = (q.x, q.y, q.z); a pure rotation for
// unit q. A zero vector stays zero.
glm::vec3 rotateVector(const glm::quat& q, const glm::vec3& v);

// R(axis, t): the rotation by angleRad about a unit axis, (axis sin(t/2), cos(t/2)).
glm::quat axisAngle(const glm::vec3& axis, float angleRad);

// Rotation matrix of q. Note glm's indexing is [column][row]: the entry at row r, column c is
// rotationMatrix(q)[c][r].
glm::mat3 rotationMatrix(const glm::quat& q);

// Entries of q's rotation matrix at (row 1, column 0) and (row 2, column 0): the y and z of
// the turned X axis.
float m10(const glm::quat& q);
float m20(const glm::quat& q);

// Rotation angle of q in [0, 2π]: 2 asin|v| near w = ±1 (|w| > cos 0.5), where acos loses
// precision, and 2 acos(w) elsewhere; q and -q give angles that add up to 2π. The arguments
// of asin and acos are limited to their domain, so a slightly non-unit q cannot give NaN.
float quatAngle(const glm::quat& q);

// Unit rotation axis of q: (x, y, z) / sqrt(1 - w²); (0, 0, 1) when 1 - w² <= 0.
glm::vec3 quatAxis(const glm::quat& q);

// The shortest rotation turning unit vector a onto unit vector b. Opposite vectors give the
// half turn about normalise(Z × a), or about normalise(X × a) when a is (nearly) along Z. A
// zero a or b gives the identity. Near opposite directions (a·b just above -0.9999999) the
// result loses digits: sqrt(2(1 + a·b)) is computed in float.
glm::quat fromTo(const glm::vec3& a, const glm::vec3& b);

// v divided by its length; a zero vector stays zero.
glm::vec3 normalise(const glm::vec3& v);

// a's part at right angles to b: a - (a·b / b·b) b. With b zero, a itself.
glm::vec3 reject(const glm::vec3& a, const glm::vec3& b);

// Unsigned angle between a and b in [0, π]; 0 when either is zero.
float between(const glm::vec3& a, const glm::vec3& b);

// Angle between a and b in [-π, π], negative when (a × b)·n < 0; 0 when a or b is zero.
float signedAngle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& n);

// Per component 1 / c computed in double precision, and 0 where |c| <= 1e-8.
glm::vec3 reciprocal(const glm::vec3& v);

// Rotation whose X axis points along `forward` and whose Y axis is at right angles to `up`
// (Y = normalise(up × X), Z = X × Y). When `up` is parallel to `forward` or zero, the up hint
// becomes Z (or X when forward is nearly along Z). A zero `forward` gives the identity.
glm::quat lookRotationX(const glm::vec3& forward, const glm::vec3& up);

// Rotation whose Y axis points along `forward` (X = normalise(Y × up), Z = X × Y); the same
// fall-backs as lookRotationX.
glm::quat lookRotationY(const glm::vec3& forward, const glm::vec3& up);

// Quaternion of a rotation matrix (glm indexing [column][row]), by the branch of the largest
// of the trace and the three diagonal terms.
glm::quat quatFromMatrix(const glm::mat3& m);

// Euler angles of q in degrees, (pitch about X, yaw about Y, roll about Z), such that
// q = R(Y, yaw)·R(X, pitch)·R(Z, roll). Pitch is limited to ±90 degrees.
glm::vec3 eulerDegrees(const glm::quat& q);

// current moved toward target by at most timeStepS × speed (a step <= 0 leaves current
// where it is); target itself once it is within reach.
glm::vec3 moveTowards(const glm::vec3& current, const glm::vec3& target, float timeStepS,
                      float speed);

// Direction a turned toward direction b by at most timeStepS × speed radians (a step < 0
// counts as 0); b itself once it is within reach. A zero a stays zero; a zero b leaves a as
// it is (there is no direction to turn toward).
glm::vec3 turnTowards(const glm::vec3& a, const glm::vec3& b, float timeStepS, float speed);

// child expressed in parent's frame, brought into the frame the parent is expressed in.
TransformRecord compose(const TransformRecord& parent, const TransformRecord& child);

// node expressed relative to parent (both in one frame); the inverse of compose.
TransformRecord relative(const TransformRecord& node, const TransformRecord& parent);

// Every component differs by at most 1e-8.
bool vectorsEqual(const glm::vec3& a, const glm::vec3& b);

// Every component differs by at most 1e-8, or every component of -a does (q and -q are one
// rotation).
bool rotationsEqual(const glm::quat& a, const glm::quat& b);

// True when all three axis codes are 0 (X), 1 (Y) or 2 (Z), the precondition of
// eulerDecompose. An order that repeats an axis back to back, such as (0, 0, 1), passes but
// describes no decomposition.
bool isValidAxisOrder(int axis1, int axis2, int axis3);

// Angles (θ1, θ2, θ3) in radians with
// rotationMatrix(q) = R(axis1, θ1)·R(axis2, θ2)·R(axis3, θ3), θ1 within [0, π]. Axis codes
// 0 X, 1 Y, 2 Z; both Tait-Bryan orders such as (2, 0, 1) and proper Euler orders such as
// (1, 0, 1) are served. Codes outside 0..2 are a programming error: callers reading orders
// from a file check isValidAxisOrder first (debug builds assert; release builds return
// (0, 0, 0)).
glm::vec3 eulerDecompose(const glm::quat& q, int axis1, int axis2, int axis3);

// Two-bone chain solver. root, middle and end are transforms in one frame; the chain is
// bent so that the end reaches `target` (or points at it, straightened, when out of reach),
// bending toward the `hint` point. The root keeps its position, the end its rotation; the
// root and middle rotations are turned to follow their new bone directions.
// With `stretch`, the bones may lengthen by up to stretchMax - 1 (as a fraction) as the
// target distance goes from stretchStart × length to stretchMax × length.
// A target closer to the root than the bones allow folds the chain fully (no NaN).
void solveTwoBone(TransformRecord& root, TransformRecord& middle, TransformRecord& end,
                  const glm::vec3& hint, const glm::vec3& target, bool stretch,
                  float stretchStart, float stretchMax);

} // namespace oru
