/*
 * Converts one SDK avatar joint into a BoneSample in the Robot's axis convention by running its
 * local and global rotations and positions through the AxisConvention helpers.
 */
#include "retarget/AvatarFrameRecord.h"

#include "retarget/AxisConvention.h"

namespace oru {

BoneSample boneSampleFromAvatarJoint(const AvatarJointRecord& joint) {
    BoneSample sample;
    // Components go in SDK order; the helpers do the reordering, the negations and the
    // centimetre-to-metre scaling.
    sample.localRotation = robotRotationFromSdk(joint.localRotation[0], joint.localRotation[1],
                                                joint.localRotation[2], joint.localRotation[3]);
    sample.localPosition = robotPositionFromSdkCm(joint.localPositionCm[0], joint.localPositionCm[1],
                                                  joint.localPositionCm[2]);
    sample.globalRotation = robotRotationFromSdk(joint.globalRotation[0], joint.globalRotation[1],
                                                 joint.globalRotation[2], joint.globalRotation[3]);
    sample.globalPosition = robotPositionFromSdkCm(joint.globalPositionCm[0], joint.globalPositionCm[1],
                                                   joint.globalPositionCm[2]);
    return sample;
}

} // namespace oru
