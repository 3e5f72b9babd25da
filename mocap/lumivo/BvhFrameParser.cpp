/*
 * Splits one frame line on blanks and line-end characters, converts each token with scanNumber and
 * stores it in order, stopping at the first fault.
 */
#include "mocap/lumivo/BvhFrameParser.h"

#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/TextScan.h"

#include <cmath>

namespace lumivo {

std::uint32_t parseFrameLine(std::string_view line, std::size_t expectedCount, std::vector<double>& values) {
    values.resize(expectedCount);
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && (isBlank(line[pos]) || isLineEnd(line[pos])))
            ++pos;
        if (pos >= line.size())
            break;
        const std::size_t begin = pos;
        while (pos < line.size() && !isBlank(line[pos]) && !isLineEnd(line[pos]))
            ++pos;
        // The count is checked before conversion, so with 3 values expected, "1 2 3 x" reports
        // LMX_ERROR_FRAME_VALUE_COUNT rather than NOT_A_NUMBER.
        if (count == expectedCount)
            return LMX_ERROR_FRAME_VALUE_COUNT;
        double value = 0.0;
        switch (scanNumber(line.substr(begin, pos - begin), value)) {
        case NumberScan::NotANumber:
            return LMX_ERROR_FRAME_NOT_A_NUMBER;
        case NumberScan::NotFinite:
            return LMX_ERROR_FRAME_VALUE_RANGE;
        case NumberScan::Ok:
            break;
        }
        if (std::fabs(value) > kMaxAbsFrameValue)
            return LMX_ERROR_FRAME_VALUE_RANGE;
        values[count++] = value;
    }
    // A short line is a count error; with zero values expected, a blank line succeeds.
    return count == expectedCount ? 0 : LMX_ERROR_FRAME_VALUE_COUNT;
}

} // namespace lumivo
