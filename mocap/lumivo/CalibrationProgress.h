#pragma once

#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/Lumivo.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

// What the server had reported for one command at one moment: a calibration's required items
// and its steps. Never changed once made, so the link thread and the caller share it freely.
struct ProgressState {
    struct StepValues {
        std::uint32_t countdown = 0;
        std::uint32_t progress = 0;
    };
    static constexpr std::size_t kMaxSteps = 64;

    bool hasRequired = false;
    std::vector<std::string> required;
    bool hasStep = false;
    std::uint32_t currentStatus = 0;
    std::string currentStepName;
    std::map<std::string, StepValues, std::less<>> steps; // by step name, at most kMaxSteps

    // LMX_E_NO_DATA until the server sent the list / a step; LMX_E_OUT_OF_RANGE for an index
    // beyond the list or a step name never reported.
    LMXResult requiredCount(std::uint32_t& count) const;
    LMXResult requiredName(std::uint32_t index, std::string& name) const;
    LMXResult stepCountdown(std::string_view stepName, std::uint32_t& countdown) const;
    LMXResult stepProgress(std::string_view stepName, std::uint32_t& progress) const;
    LMXResult currentStep(std::uint32_t& status, std::string& stepName) const;
};

// A progress object of "ILMXCalibrateMotionProgress_001". A command's own object follows the
// server (the link thread updates it, the caller reads the latest state); the object of a
// reply is made from the state of that reply and never changes, so two replies that arrive
// between two polls each still tell their own step.
class CalibrationProgress {
public:
    CalibrationProgress() = default;
    explicit CalibrationProgress(std::shared_ptr<const ProgressState> state);

    // Each update returns the state it made: the state as of the reply that carried it.
    std::shared_ptr<const ProgressState> setRequired(std::vector<std::string> names);
    std::shared_ptr<const ProgressState> setStep(const ProgressStepLine& step);

    std::shared_ptr<const ProgressState> state() const;

private:
    mutable std::mutex mutex_; // guards the pointer; the state it points to is immutable
    std::shared_ptr<const ProgressState> state_ = std::make_shared<const ProgressState>();
};

} // namespace lumivo
