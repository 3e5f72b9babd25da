#pragma once

#include <string>

namespace oru {

class Robot;
struct RetargetConfig;
struct RobotState;

// The output frame record: one solved frame as a JSON object, the only payload that leaves the
// program. The streaming worker sends it compact, one UDP datagram per frame; the recorder
// keeps it indented. Members, always in this order:
//
//   "sn"                   string, always "xxxx"
//   "timestamp"            [whole seconds, nanosecond remainder] since the Robot's start time,
//                          as stored by the last step that took samples
//   "delta_time"           seconds, the last step's time step
//   "root_pos_x/_y/_z"     metres, root position, capture world
//   "root_rot_x/_y/_z/_w"  root rotation in the record's convention (x and z of the Robot's
//                          stored rotation negated, see retarget/AxisConvention.h)
//   "joint_positions"      robot joint name -> radians, the active positions (the smoothed
//                          ones with dataSmooth, else the raw ones, RobotJointTable); names
//                          walked in urdfJointNames order, joints without them skipped, a
//                          repeated name written once at its first place; null when no name
//                          is written
//   "joint_positions_raw"  only with dataSmooth: same names -> radians, raw positions
//   "joint_speed"          only with dataSmooth: same names -> radians per second, smoothed
//   "joint_speed_raw"      only with dataSmooth: same names -> radians per second, raw
//   "link_poses"           the 59 avatar bone names in table order -> [px, py, pz, qx, qy, qz,
//                          qw]: the bone's parent-relative position (metres) and rotation,
//                          record convention
//
// Floats are widened to double and written in the JSON library's shortest round-trip form
// (0.01f is 0.009999999776482582, 1 is 1.0); a non-finite value is written as null, and so is
// a value of the three extra members that the joint does not hold. Text that is not valid UTF-8 has its bad
// bytes replaced by U+FFFD. Compact: no whitespace. Indented: four spaces per level, one
// member or element per line, ": " after keys. Neither form ends with a line break.
//
// `out` is replaced by the record; it reads the Robot and never changes it. Nothing is thrown
// but allocation failure, which leaves `out` as it was.
void serializeFrame(const Robot& robot, std::string& out, bool compact);

// The same record from a Robot's state and configuration.
void serializeFrame(const RobotState& state, const RetargetConfig& config, std::string& out, bool compact);

} // namespace oru
