#include "output/OfflineRetarget.h"

#include "engine/src/core/FileUtil.h"
#include "mocap/lumivo/AvatarFrame.h"
#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/BvhFrameParser.h"
#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/StreamReader.h"
#include "mocap/lumivo/TextScan.h"
#include "output/TakeFileSet.h"
#include "retarget/AvatarFrameRecord.h"
#include "retarget/BoneSample.h"
#include "retarget/RootScale.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace oru {
namespace {

// The step after frame k's update solves frame k - (kQueueDepth - 1).
constexpr int64_t kQueueDepth = Robot::kIntakeQueueDepth;

// The rig's frame as the live link hands it out: every one of the 59 joints present.
void readRigFrame(const lumivo::AvatarFrame& rigFrame, AvatarFrameRecord& frame) {
    frame.frameNumber = rigFrame.frameNumber;
    for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
        const lumivo::AvatarJointPose& pose = rigFrame.joints[static_cast<std::size_t>(tag)];
        AvatarJointRecord& joint = frame.joints[static_cast<std::size_t>(tag)];
        joint.localRotation = pose.localRotation;
        joint.localPositionCm = pose.localPositionCm;
        joint.globalRotation = pose.globalRotation;
        joint.globalPositionCm = pose.globalPositionCm;
        frame.present[static_cast<std::size_t>(tag)] = true;
    }
}

std::string_view firstWord(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !lumivo::isBlank(line[end]))
        ++end;
    return line.substr(0, end);
}

// Why the reader refused a frame line, said with the offending field where there is one.
std::string frameFault(std::uint32_t code, std::string_view line, std::size_t expectedCount) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && (lumivo::isBlank(line[pos]) || lumivo::isLineEnd(line[pos])))
            ++pos;
        if (pos >= line.size())
            break;
        const std::size_t begin = pos;
        while (pos < line.size() && !lumivo::isBlank(line[pos]) && !lumivo::isLineEnd(line[pos]))
            ++pos;
        ++count;
        const std::string_view token = line.substr(begin, pos - begin);
        double value = 0.0;
        const lumivo::NumberScan scan = lumivo::scanNumber(token, value);
        const std::string shown(token.substr(0, 40));
        if (code == LMX_ERROR_FRAME_NOT_A_NUMBER && scan == lumivo::NumberScan::NotANumber)
            return fmt::format("value {} \"{}\" is not a number", count, shown);
        if (code == LMX_ERROR_FRAME_VALUE_RANGE &&
            (scan == lumivo::NumberScan::NotFinite ||
             (scan == lumivo::NumberScan::Ok && std::fabs(value) > lumivo::kMaxAbsFrameValue)))
            return fmt::format("value {} \"{}\" is not finite or beyond +-1e6", count, shown);
    }
    if (code == LMX_ERROR_FRAME_VALUE_COUNT)
        return fmt::format("the frame has {} values, the header declares {} channels", count, expectedCount);
    return "bad frame line";
}

std::string frameTimeRangeFault(double frameTimeS) {
    return fmt::format("Frame Time {} s: a time step must be greater than 0 and lie within {} to {} s",
                       frameTimeS, kMinTakeFrameTimeS, kMaxTakeFrameTimeS);
}

// Hips to feet in the take's rest skeleton (every joint at its OFFSET, nothing turned), in the
// take's own unit: the mean over the legs whose foot lies under the hips, 0 without any.
double takeRestLegLength(const lumivo::AvatarRig& rig) {
    const auto& joints = rig.skeleton().joints;
    const int hips = rig.sourceJoint(bone::Hips);
    double sum = 0.0;
    int legs = 0;
    for (const int foot : {bone::LeftFoot, bone::RightFoot}) {
        glm::dvec3 hipsToFoot(0.0);
        bool underHips = false;
        for (int j = rig.sourceJoint(foot); j >= 0; j = joints[static_cast<std::size_t>(j)].parent) {
            if (j == hips) {
                underHips = true;
                break;
            }
            const auto& offset = joints[static_cast<std::size_t>(j)].offsetCm;
            hipsToFoot += glm::dvec3(offset[0], offset[1], offset[2]);
        }
        if (!underHips)
            continue;
        sum += glm::length(hipsToFoot);
        ++legs;
    }
    return legs == 0 ? 0.0 : sum / legs;
}

// Runs one take through the reader, the rig and a Robot. The reader is fed one line at a time,
// so everything it reports belongs to the line being fed.
class TakeRetargeter final : private lumivo::StreamReaderListener {
public:
    TakeRetargeter(const TakeFrameRange& range, const OfflineRecordSink& sink, OfflineProgress* progress,
                   const TakeOptions& options)
        : range_(range), sink_(sink), progress_(progress), options_(options), robot_([] { return int64_t{0}; }) {}

    OfflineTakeResult run(std::string_view text, const std::string& retargetConfigText) {
        if (range_.startFrame < 0 || range_.endFrame <= range_.startFrame)
            return failAt(0, fmt::format("empty frame range [{}, {})", range_.startFrame, range_.endFrame));
        if (!robot_.loadConfig(retargetConfigText.c_str()))
            return failAt(0, "the retarget configuration does not load");
        if (options_.rootScale)
            robot_.config().rootScale = static_cast<float>(*options_.rootScale);
        result_.unit = positionUnit(options_.unit);
        result_.rootScale = robot_.config().rootScale;

        std::size_t pos = 0;
        while (pos < text.size() && !stopped()) {
            // A line ends at LF, CR or CRLF; it is fed with its terminator so the reader hands
            // it on at once, without copying.
            std::size_t end = text.find_first_of("\r\n", pos);
            std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
            if (end != std::string_view::npos && text[end] == '\r' && next < text.size() && text[next] == '\n')
                ++next;
            ++line_;
            const std::string_view rawLine = text.substr(pos, next - pos);
            if (!rig_)
                checkHeaderLine(lumivo::trimmed(rawLine));
            if (!stopped()) {
                currentLine_ = rawLine;
                reader_.feed(rawLine);
            }
            if (progress_ != nullptr)
                progress_->bytesDone.fetch_add(static_cast<int64_t>(next - pos), std::memory_order_relaxed);
            pos = next;
        }
        // Text left unread (after the range, or after a fault) counts as done for the display.
        if (progress_ != nullptr && pos < text.size())
            progress_->bytesDone.fetch_add(static_cast<int64_t>(text.size() - pos), std::memory_order_relaxed);
        if (!stopped()) {
            currentLine_ = {};
            reader_.endDatagram();
        }
        if (!failed())
            drain();
        if (failed())
            return std::move(result_);

        if (!rig_)
            return failAt(line_, "no complete BVH header (HIERARCHY ... MOTION, Frame Time)");
        if (result_.recordCount == 0)
            return failAt(line_, range_.startFrame == 0
                                     ? std::string("the take has no frames")
                                     : fmt::format("no frames from frame {} on (the take has {})",
                                                   range_.startFrame, result_.frameLines));
        if (declaredFrames_ >= 0 && !reachedEnd_ && declaredFrames_ != result_.frameLines)
            result_.warnings.push_back(fmt::format("the header declares {} frames, the file holds {}",
                                                   declaredFrames_, result_.frameLines));
        result_.ok = true;
        return std::move(result_);
    }

private:
    bool failed() const { return !result_.error.empty(); }
    bool stopped() const { return failed() || reachedEnd_; }

    OfflineTakeResult failAt(int64_t line, std::string reason) {
        fail(line, std::move(reason));
        return std::move(result_);
    }

    void fail(int64_t line, std::string reason) {
        if (failed())
            return;
        result_.ok = false;
        result_.errorLine = line;
        result_.error = std::move(reason);
    }

    // The header's "Frames:" and "Frame Time:" lines, looked at before the reader takes them:
    // a time step of 0 or less gets its own message, and the declared count is kept to compare.
    void checkHeaderLine(std::string_view line) {
        if (lumivo::startsWithNoCase(line, "Frames:")) {
            long long count = 0;
            if (lumivo::parseInteger(lumivo::trimmed(line.substr(7)), 0, std::numeric_limits<int64_t>::max(), count))
                declaredFrames_ = count;
        } else if (lumivo::startsWithNoCase(line, "Frame Time:")) {
            const std::string_view text = lumivo::trimmed(line.substr(11));
            double frameTimeS = 0.0;
            if (!lumivo::parseDouble(text, frameTimeS) || !(frameTimeS > 0.0))
                fail(line_, fmt::format("Frame Time {}: a time step must be greater than 0", text.substr(0, 40)));
            else if (frameTimeS < kMinTakeFrameTimeS || frameTimeS > kMaxTakeFrameTimeS)
                fail(line_, frameTimeRangeFault(frameTimeS));
        }
    }

    void onSkeleton(const lumivo::BvhSkeleton& skeleton) override {
        if (rig_) {
            fail(line_, "a second HIERARCHY: a take file holds one skeleton");
            return;
        }
        const double frameTimeS = skeleton.frameTimeS;
        if (!(frameTimeS > 0.0)) {
            fail(line_, "the header has no Frame Time: a time step must be greater than 0");
            return;
        }
        if (frameTimeS < kMinTakeFrameTimeS || frameTimeS > kMaxTakeFrameTimeS) {
            fail(line_, frameTimeRangeFault(frameTimeS));
            return;
        }
        result_.frameTimeS = frameTimeS;
        frameTimeStepS_ = static_cast<float>(frameTimeS);
        rig_.emplace(skeleton);
        valueCount_ = skeleton.valueCount;
        for (int tag = 0; tag < kAvatarBoneCount; ++tag)
            if (rig_->sourceJoint(tag) >= 0)
                ++result_.mappedJointCount;
        if (rig_->sourceJoint(bone::Hips) < 0)
            result_.warnings.push_back("the skeleton has no hips joint: the avatar stands at the origin");

        const double restLegInUnits = takeRestLegLength(*rig_);
        if (options_.unit == LengthUnit::Auto) {
            result_.unit = detectPositionUnit(restLegInUnits);
            result_.notes.push_back(fmt::format("unit auto: {} (hips to feet {:.4g} units, {:.3f} m)",
                                                result_.unit.name, restLegInUnits,
                                                restLegInUnits * result_.unit.metresPerUnit));
        }
        result_.restLegM = restLegInUnits * result_.unit.metresPerUnit;
        if (options_.automaticRootScale) {
            const double scale = automaticRootScale(options_.robotLegM, result_.restLegM);
            if (!(scale > 0.0)) {
                fail(line_, "root scale auto: the skeleton has no legs (hips to feet) to measure");
                return;
            }
            robot_.config().rootScale = static_cast<float>(scale);
            result_.rootScale = robot_.config().rootScale;
            result_.notes.push_back(fmt::format("root scale auto: {:.4f} (robot leg {:.3f} m, performer {:.3f} m)",
                                                scale, options_.robotLegM, result_.restLegM));
        }
    }

    void onFrame(std::span<const double> values) override {
        if (failed())
            return;
        const int64_t frameIndex = result_.frameLines++;
        // Reading stops after the range's last frame; what follows is not looked at.
        if (frameIndex + 1 >= range_.endFrame)
            reachedEnd_ = true;
        if (frameIndex < range_.startFrame)
            return;
        rig_->solve(values, rigFrame_);
        readRigFrame(rigFrame_, avatarFrame_);
        convertPositionsToCentimetres(avatarFrame_, result_.unit.metresPerUnit);
        ++framesQueued_;
        queueUpdate();
        stepAndRecord();
    }

    void onControlLine(std::string_view line) override {
        fail(line_, fmt::format("\"{}\" is not BVH", line.substr(0, 40)));
    }

    void onStreamError(std::uint32_t code, std::string_view detail) override {
        switch (code) {
        case LMX_ERROR_LINE_TOO_LONG:
            fail(line_, "line longer than 1 MiB");
            break;
        case LMX_ERROR_HEADER_MALFORMED:
            fail(line_, fmt::format("the header cannot be read: {}", detail));
            break;
        case LMX_ERROR_HEADER_TOO_LARGE:
            fail(line_, fmt::format("the header is too large: {}", detail));
            break;
        case LMX_ERROR_FRAME_VALUE_COUNT:
        case LMX_ERROR_FRAME_NOT_A_NUMBER:
        case LMX_ERROR_FRAME_VALUE_RANGE:
            fail(line_, frameFault(code, currentLine_, valueCount_));
            break;
        case LMX_ERROR_FRAME_WITHOUT_HEADER:
            fail(line_, firstWord(lumivo::trimmed(currentLine_)).empty()
                            ? std::string("frame data without a header")
                            : fmt::format("\"{}\" before the header (HIERARCHY)",
                                          firstWord(lumivo::trimmed(currentLine_)).substr(0, 40)));
            break;
        default:
            fail(line_, fmt::format("unreadable ({}: {})", code, detail));
            break;
        }
    }

    // The intake of one avatar update (the newest frame, or the last one again while
    // draining). The hips are kept per update: the root pose is set from the solved frame's.
    void queueUpdate() {
        robot_.queueAvatarFrame(avatarFrame_);
        hipsByUpdate_[static_cast<std::size_t>(updates_ % kQueueDepth)] =
            boneSampleFromAvatarJoint(avatarFrame_.joints[bone::Hips]);
        ++updates_;
    }

    // The step after an update. It solves update max(0, updates - 3), which is always a frame of
    // the range (the drain's repeats are never solved); the frame gets its record when this is
    // its last step, that is from the third step on.
    void stepAndRecord() {
        const int64_t solved = std::max<int64_t>(0, updates_ - kQueueDepth);
        if (robot_.rootFollowsIntake()) {
            const BoneSample& hips = hipsByUpdate_[static_cast<std::size_t>(solved % kQueueDepth)];
            robot_.setRootPose(hips.globalPosition, hips.globalRotation);
        }
        const int64_t frameIndex = range_.startFrame + solved;
        const int64_t takeTimeNs = takeTimeNsOfFrame(frameIndex, result_.frameTimeS);
        if (takeTimeNs > kLargestTakeTimeNs) {
            fail(line_, "the take is longer than 2^31 seconds");
            return;
        }
        // Starting from the first pose: the first frame's steps run without the speed limits,
        // so its record is its own solved pose; the limits hold from the second frame on.
        const bool unlimited = options_.fromFirstPose && solved == 0;
        const bool useSpeedLimit = robot_.config().useSpeedLimit;
        if (unlimited)
            robot_.config().useSpeedLimit = false;
        robot_.stepAtTakeTime(frameTimeStepS_, takeTimeNs);
        robot_.config().useSpeedLimit = useSpeedLimit;
        if (updates_ < kQueueDepth)
            return;
        std::string error;
        if (!sink_(robot_, frameIndex, static_cast<double>(takeTimeNs) * 1e-9, error)) {
            fail(0, error.empty() ? std::string("stopped by the output") : std::move(error));
            return;
        }
        ++result_.recordCount;
        if (progress_ != nullptr)
            progress_->recordsDone.fetch_add(1, std::memory_order_relaxed);
    }

    // The queues still hold the last two frames: the last frame is queued again, as a
    // performer holding still would send it, until each frame has been solved.
    void drain() {
        while (!failed() && framesQueued_ > 0 && updates_ < framesQueued_ + kQueueDepth - 1) {
            queueUpdate();
            stepAndRecord();
        }
    }

    TakeFrameRange range_;
    const OfflineRecordSink& sink_;
    OfflineProgress* progress_;
    TakeOptions options_;
    Robot robot_;
    lumivo::StreamReader reader_{*this};
    std::optional<lumivo::AvatarRig> rig_;
    lumivo::AvatarFrame rigFrame_;                  // the newest frame as the rig solved it
    AvatarFrameRecord avatarFrame_;                 // the same, as every intake takes it
    std::array<BoneSample, kQueueDepth> hipsByUpdate_{}; // hips of the updates in the queues
    OfflineTakeResult result_;
    std::string_view currentLine_;                  // the line being fed, for messages
    std::size_t valueCount_ = 0;
    float frameTimeStepS_ = 0.0f;
    int64_t line_ = 0;            // lines read, from 1
    int64_t declaredFrames_ = -1; // "Frames:", -1 when absent
    int64_t framesQueued_ = 0;    // frames of the range queued
    int64_t updates_ = 0;         // updates queued, repeats included; one step follows each
    bool reachedEnd_ = false;     // the range's end was met: reading stopped
};

} // namespace

OfflineTakeResult retargetBvhText(std::string_view bvhText, const std::string& retargetConfigText,
                                  const TakeFrameRange& range, const OfflineRecordSink& sink,
                                  OfflineProgress* progress, const TakeOptions& options) {
    // A Robot is large; the heap keeps worker threads' stacks small.
    auto retargeter = std::make_unique<TakeRetargeter>(range, sink, progress, options);
    return retargeter->run(bvhText, retargetConfigText);
}

TakeFilesReport retargetTakeFile(const TakeFilesRequest& request, const std::string& retargetConfigText,
                                 OfflineProgress* progress) {
    TakeFilesReport report;
    try {
        std::string text;
        try {
            text = ilx::readTextFile(request.inputPath);
        } catch (const std::exception& error) {
            report.take.error = error.what();
            return report;
        }
        TakeFileSet files(request.outputStem, request.formats);
        std::string openError;
        if (!files.open(openError)) {
            report.take.error = openError;
            if (progress != nullptr)
                progress->bytesDone.fetch_add(static_cast<int64_t>(text.size()), std::memory_order_relaxed);
            return report;
        }
        const OfflineRecordSink sink = [&files](const Robot& robot, int64_t, double takeTimeS, std::string& error) {
            return files.add(robot.state(), robot.config(), takeTimeS, error);
        };
        report.take = retargetBvhText(text, retargetConfigText, request.range, sink, progress, request.options);
        if (!report.take.ok) {
            files.abandon();
            return report;
        }
        std::string commitError;
        if (!files.commit(report.written, commitError)) {
            report.take.ok = false;
            report.take.errorLine = 0;
            report.take.error = commitError;
            report.written.clear();
        }
    } catch (const std::exception& error) {
        // Only memory can run out here; the take fails, the batch goes on.
        report.take.ok = false;
        report.take.errorLine = 0;
        report.take.error = fmt::format("out of resources: {}", error.what());
        report.written.clear();
    }
    return report;
}

} // namespace oru
