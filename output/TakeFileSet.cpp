/*
 * Sends each solved frame to one MotionFileWriter per requested format and publishes the files
 * together. The constructor builds the writers and open creates their files. add serializes the
 * frame separately for each writer and stops at the first writer error. commit finishes every
 * writer before any is committed, and calls abandon on all of them if any step fails. text_ is one
 * buffer reused for every JSON record.
 */
#include "output/TakeFileSet.h"

#include "output/FrameRecord.h"
#include "retarget/AxisConvention.h"
#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"

#include <array>

namespace oru {

TakeFileSet::TakeFileSet(const std::filesystem::path& outputStem, const std::vector<MotionFileFormat>& formats) {
    for (const MotionFileFormat format : formats) {
        std::filesystem::path path = outputStem;
        path += motionFileExtension(format);
        writers_.push_back(std::make_unique<MotionFileWriter>(std::move(path), format));
    }
}

bool TakeFileSet::open(std::string& error) {
    for (const auto& writer : writers_)
        if (!writer->open(error))
            return false;
    return true;
}

bool TakeFileSet::add(const RobotState& state, const RetargetConfig& config, double takeTimeS, std::string& error) {
    for (const auto& writer : writers_) {
        switch (writer->format()) {
        case MotionFileFormat::FramesJson:
            // The last argument picks the layout: false for the frames array, true for one record
            // per line.
            serializeFrame(state, config, text_, false);
            writer->addRecord(text_);
            break;
        case MotionFileFormat::JsonLines:
            serializeFrame(state, config, text_, true);
            writer->addRecord(text_);
            break;
        case MotionFileFormat::Csv: {
            const glm::quat rotation = recordRotationFromRobot(state.rootRotation);
            const std::array<float, 4> rootRotation{rotation.x, rotation.y, rotation.z, rotation.w};
            // The CSV row takes the same position map as the records: smoothed when dataSmooth is
            // set, raw otherwise.
            const RobotJointValue active =
                config.dataSmooth ? RobotJointValue::SmoothedPosition : RobotJointValue::RawPosition;
            writer->addRow(takeTimeS, rootRotation, state.joints.byName(active));
            break;
        }
        }
        // Checked after each writer, so the first failure is reported and later writers get no
        // frame.
        if (!writer->error().empty()) {
            error = writer->error();
            return false;
        }
    }
    return true;
}

bool TakeFileSet::commit(std::vector<std::filesystem::path>& written, std::string& error) {
    for (const auto& writer : writers_) {
        if (!writer->finish(error)) {
            abandon();
            return false;
        }
    }
    // Reached only once every writer has finished. A commit failure calls abandon on all writers,
    // and `written` keeps the paths already pushed.
    for (const auto& writer : writers_) {
        if (!writer->commit(error)) {
            abandon();
            return false;
        }
        written.push_back(writer->path());
    }
    return true;
}

void TakeFileSet::abandon() {
    for (const auto& writer : writers_)
        writer->abandon();
}

} // namespace oru
