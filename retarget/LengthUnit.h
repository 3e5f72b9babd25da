#pragma once

#include "retarget/AvatarFrameRecord.h"

#include <glm/vec3.hpp>

#include <array>
#include <string>
#include <string_view>

namespace oru {

// The length unit of a take's or a live stream's positions. The intake has always read them as
// centimetres; takes also come in metres, millimetres, inches, or the unit of 1/0.45 inch that
// some public corpora use (their hips stand at about 18 units).
enum class LengthUnit { Centimetre, Metre, Millimetre, Inch, Auto };

// "cm", "m", "mm", "in", "auto" (exactly these); false for anything else.
bool parseLengthUnit(std::string_view text, LengthUnit& out);
std::string_view lengthUnitName(LengthUnit unit);

// A concrete unit: how it is called in messages and how long it is.
struct PositionUnit {
    std::string name;         // "cm", "m", "mm", "in", or "1/0.45 in"
    double metresPerUnit = 0.01;
};

// The unit a setting stands for; Auto has none yet and gives centimetres.
PositionUnit positionUnit(LengthUnit unit);

// The length of a human leg (hips to feet) that unit detection aims at, metres.
inline constexpr double kHumanLegLengthM = 0.9;

// The unit that makes a rest leg of `legLengthInUnits` (hips to feet, in the take's own units)
// nearest to a human leg of 0.9 m, by ratio, among cm, m, mm, in and 1/0.45 in. A leg of 0 or
// less (no legs in the skeleton) gives centimetres, the intake's own unit.
PositionUnit detectPositionUnit(double legLengthInUnits);

// Hips to feet at rest: the mean over the two legs of |up-leg + leg + foot offset| (each leg
// given as those three offsets from its parent, in one unit). A leg whose three offsets are all
// zero is missing and left out; 0 when both are.
double restLegLength(const std::array<glm::dvec3, 3>& leftLeg, const std::array<glm::dvec3, 3>& rightLeg);

// The rest leg of an avatar update: the local positions of the up-legs, legs and feet are
// their offsets from their parents (centimetres in the record, or whatever the source sends).
double restLegLength(const AvatarFrameRecord& frame);

// A live stream's unit: a fixed one, or auto, decided on the first update that has legs (and
// logged), updates before it read as centimetres. reset() decides again (a new connection).
class StreamPositionUnit {
public:
    explicit StreamPositionUnit(LengthUnit unit = LengthUnit::Centimetre) : setting_(unit) { reset(); }
    void reset();
    // Brings the update's positions to centimetres (convertPositionsToCentimetres).
    void apply(AvatarFrameRecord& frame);
    const PositionUnit& unit() const { return unit_; }

private:
    LengthUnit setting_;
    PositionUnit unit_;
    bool decided_ = false;
};

// Brings every position of the record from the source's unit to the centimetres the intake
// reads. Leaves the record untouched, to the last bit, for centimetres (0.01 m).
void convertPositionsToCentimetres(AvatarFrameRecord& frame, double metresPerUnit);

} // namespace oru
