/*
 * Handles the length unit of incoming positions: it parses and names settings, guesses a unit from
 * the rest leg length, and rescales a frame's positions to centimetres. kKnownUnits drives
 * parsing, naming and lookup, while detection also weighs a corpus unit that no setting names. For
 * an auto setting, StreamPositionUnit holds centimetres until the first frame with legs fixes the
 * unit, then rescales every frame with it.
 */
#include "retarget/LengthUnit.h"

#include "engine/src/core/Log.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace oru {
namespace {

constexpr double kMetresPerInch = 0.0254;

struct KnownUnit {
    LengthUnit unit;
    std::string_view name;
    double metresPerUnit;
};

constexpr KnownUnit kKnownUnits[] = {
    {LengthUnit::Centimetre, "cm", 0.01},
    {LengthUnit::Metre, "m", 1.0},
    {LengthUnit::Millimetre, "mm", 0.001},
    {LengthUnit::Inch, "in", kMetresPerInch},
};

// Found only by detection: the corpus unit of 1/0.45 inch (5.644 cm).
constexpr std::string_view kCorpusUnitName = "1/0.45 in";
constexpr double kCorpusMetresPerUnit = kMetresPerInch / 0.45;

} // namespace

bool parseLengthUnit(std::string_view text, LengthUnit& out) {
    if (text == "auto") {
        out = LengthUnit::Auto;
        return true;
    }
    for (const KnownUnit& known : kKnownUnits) {
        if (known.name == text) {
            out = known.unit;
            return true;
        }
    }
    return false;
}

std::string_view lengthUnitName(LengthUnit unit) {
    for (const KnownUnit& known : kKnownUnits)
        if (known.unit == unit)
            return known.name;
    // Auto has no table entry, so it falls through to this.
    return "auto";
}

PositionUnit positionUnit(LengthUnit unit) {
    for (const KnownUnit& known : kKnownUnits)
        if (known.unit == unit)
            return PositionUnit{std::string(known.name), known.metresPerUnit};
    // Auto falls back to centimetres, the factor at which conversion does nothing.
    return PositionUnit{"cm", 0.01};
}

PositionUnit detectPositionUnit(double legLengthInUnits) {
    // The negated comparison also sends NaN to centimetres.
    if (!(legLengthInUnits > 0.0) || !std::isfinite(legLengthInUnits))
        return PositionUnit{"cm", 0.01};
    PositionUnit best{"cm", 0.01};
    double bestMiss = INFINITY;
    const auto consider = [&](std::string_view name, double metresPerUnit) {
        // By ratio: a leg twice too long is as far off as one half as long.
        const double miss = std::abs(std::log(legLengthInUnits * metresPerUnit / kHumanLegLengthM));
        // Strict < keeps the first of equal misses, so table order breaks ties, centimetres first.
        // Example: 16 units give misses of 1.73 (cm), 0.80 (in) and 0.004 (1/0.45 in), so the
        // corpus unit wins.
        if (miss < bestMiss) {
            bestMiss = miss;
            best = PositionUnit{std::string(name), metresPerUnit};
        }
    };
    for (const KnownUnit& known : kKnownUnits)
        consider(known.name, known.metresPerUnit);
    consider(kCorpusUnitName, kCorpusMetresPerUnit);
    return best;
}

double restLegLength(const std::array<glm::dvec3, 3>& leftLeg, const std::array<glm::dvec3, 3>& rightLeg) {
    double sum = 0.0;
    int legs = 0;
    for (const auto* leg : {&leftLeg, &rightLeg}) {
        // The offsets of the up-leg from the hips, the leg from the up-leg and the foot from the
        // leg add up to the hips-to-foot vector, and its length is what counts.
        const glm::dvec3 hipsToFoot = (*leg)[0] + (*leg)[1] + (*leg)[2];
        // Only a leg whose three offsets are all zero is skipped; a partly present leg still
        // counts.
        if ((*leg)[0] == glm::dvec3(0.0) && (*leg)[1] == glm::dvec3(0.0) && (*leg)[2] == glm::dvec3(0.0))
            continue;
        sum += glm::length(hipsToFoot);
        ++legs;
    }
    return legs == 0 ? 0.0 : sum / legs;
}

double restLegLength(const AvatarFrameRecord& frame) {
    const auto offset = [&frame](int tag) {
        // An absent joint counts as a zero offset.
        if (!frame.present[tag])
            return glm::dvec3(0.0);
        const auto& p = frame.joints[tag].localPositionCm;
        return glm::dvec3(p[0], p[1], p[2]);
    };
    return restLegLength({offset(bone::LeftUpLeg), offset(bone::LeftLeg), offset(bone::LeftFoot)},
                         {offset(bone::RightUpLeg), offset(bone::RightLeg), offset(bone::RightFoot)});
}

void StreamPositionUnit::reset() {
    // A fixed setting is decided at once; Auto starts from centimetres until apply detects a unit.
    decided_ = setting_ != LengthUnit::Auto;
    unit_ = positionUnit(setting_);
}

void StreamPositionUnit::apply(AvatarFrameRecord& frame) {
    if (!decided_) {
        const double legInUnits = restLegLength(frame);
        // A result of zero means no legs yet, and the frame still passes through with the current
        // unit.
        if (legInUnits > 0.0) {
            unit_ = detectPositionUnit(legInUnits);
            decided_ = true;
            ILX_INFO("Mocap positions in {} (auto: hips to feet {:.4g} units, {:.3f} m)", unit_.name, legInUnits,
                     legInUnits * unit_.metresPerUnit);
        }
    }
    convertPositionsToCentimetres(frame, unit_.metresPerUnit);
}

void convertPositionsToCentimetres(AvatarFrameRecord& frame, double metresPerUnit) {
    if (metresPerUnit == 0.01)
        return;
    // Example: metres give 100 cm per unit, so 0.9 becomes 90.
    const double centimetresPerUnit = metresPerUnit * 100.0;
    // Every joint is scaled, present or not, and neutral zero positions stay zero.
    for (AvatarJointRecord& joint : frame.joints) {
        for (float& v : joint.localPositionCm)
            v = float(double(v) * centimetresPerUnit);
        for (float& v : joint.globalPositionCm)
            v = float(double(v) * centimetresPerUnit);
    }
}

} // namespace oru
