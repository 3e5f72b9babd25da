#pragma once

#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/Lumivo.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumivo {

// What the server last reported for one command (a calibration's required items and steps).
// Written by the link thread, read by the caller: every member is behind the lock.
class CalibrationProgress {
public:
    void setRequired(std::vector<std::string> names);
    void setStep(const ProgressStepLine& step);

    // LMX_E_NO_DATA until the server sent the list / a step; LMX_E_OUT_OF_RANGE for an index
    // beyond the list or a step name never reported.
    LMXResult requiredCount(std::uint32_t& count) const;
    LMXResult requiredName(std::uint32_t index, std::string& name) const;
    LMXResult stepCountdown(std::string_view stepName, std::uint32_t& countdown) const;
    LMXResult stepProgress(std::string_view stepName, std::uint32_t& progress) const;
    LMXResult currentStep(std::uint32_t& status, std::string& stepName) const;

private:
    struct StepValues {
        std::uint32_t countdown = 0;
        std::uint32_t progress = 0;
    };
    static constexpr std::size_t kMaxSteps = 64;

    mutable std::mutex mutex_;
    bool hasRequired_ = false;
    std::vector<std::string> required_;
    bool hasStep_ = false;
    std::uint32_t currentStatus_ = 0;
    std::string currentStep_;
    std::map<std::string, StepValues, std::less<>> steps_; // by step name, at most kMaxSteps
};

// One command to the server. The id is what travels on the wire; handles are for the caller.
struct Command {
    std::uint32_t id = 0;      // unique in this process, from 1
    std::uint32_t kind = 0;    // LMX_COMMAND_*
    std::atomic<std::int32_t> parameter{0};
    std::atomic<bool> queued{false};
    std::atomic<std::int32_t> resultCode{0}; // last @RESULT code
    LMXHandle handle = 0;
    LMXHandle progressHandle = 0;
    std::shared_ptr<CalibrationProgress> progress = std::make_shared<CalibrationProgress>();
};

inline constexpr std::size_t kMaxLiveCommands = 256;

// Creates a command (kinds 0, 3, 6) with its progress object, both registered. When more than
// kMaxLiveCommands exist, the oldest is released (its handles become stale).
LMXResult createCommand(std::uint32_t kind, LMXHandle& handle);
// Releases commands (and their progress objects) that are still registered.
void releaseCommands(const std::vector<LMXHandle>& commands);

} // namespace lumivo
