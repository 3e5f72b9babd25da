/*
 * Keeps calibration progress as copy-on-write snapshots. Each setRequired or setStep copies the
 * current ProgressState, changes the copy and swaps the shared pointer under the mutex, so a
 * reader that already holds a state never sees it change. The ProgressState getters answer from
 * one snapshot and report LMX_E_NO_DATA until the matching update has been made.
 */
#include "mocap/lumivo/CalibrationProgress.h"

namespace lumivo {

LMXResult ProgressState::requiredCount(std::uint32_t& count) const {
    if (!hasRequired)
        return LMX_E_NO_DATA;
    count = static_cast<std::uint32_t>(required.size());
    return LMX_OK;
}

LMXResult ProgressState::requiredName(std::uint32_t index, std::string& name) const {
    if (!hasRequired)
        return LMX_E_NO_DATA;
    if (index >= required.size())
        return LMX_E_OUT_OF_RANGE;
    name = required[index];
    return LMX_OK;
}

LMXResult ProgressState::stepCountdown(std::string_view stepName, std::uint32_t& countdown) const {
    if (!hasStep)
        return LMX_E_NO_DATA;
    // The map's transparent comparator lets a string_view key be looked up without building a
    // temporary string; the match is exact and case-sensitive.
    const auto found = steps.find(stepName);
    if (found == steps.end())
        return LMX_E_OUT_OF_RANGE;
    countdown = found->second.countdown;
    return LMX_OK;
}

LMXResult ProgressState::stepProgress(std::string_view stepName, std::uint32_t& progress) const {
    if (!hasStep)
        return LMX_E_NO_DATA;
    const auto found = steps.find(stepName);
    if (found == steps.end())
        return LMX_E_OUT_OF_RANGE;
    progress = found->second.progress;
    return LMX_OK;
}

LMXResult ProgressState::currentStep(std::uint32_t& status, std::string& stepName) const {
    if (!hasStep)
        return LMX_E_NO_DATA;
    status = currentStatus;
    stepName = currentStepName;
    return LMX_OK;
}

// A null state falls back to an empty one, so state() never hands out null and readers can
// dereference it without a check.
CalibrationProgress::CalibrationProgress(std::shared_ptr<const ProgressState> state)
    : state_(state ? std::move(state) : std::make_shared<const ProgressState>()) {}

std::shared_ptr<const ProgressState> CalibrationProgress::setRequired(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    // The copy comes first and is published afterwards, because changing the pointed-to state in
    // place would alter snapshots already returned to readers or stored in queued replies.
    auto next = std::make_shared<ProgressState>(*state_);
    next->required = std::move(names);
    next->hasRequired = true;
    state_ = std::move(next);
    return state_;
}

std::shared_ptr<const ProgressState> CalibrationProgress::setStep(const ProgressStepLine& step) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<ProgressState>(*state_);
    next->hasStep = true;
    next->currentStatus = step.status;
    next->currentStepName = step.stepName;
    auto found = next->steps.find(step.stepName);
    // Once kMaxSteps names are stored, a new name first evicts the map's first entry, the smallest
    // name in map order. For example, with 64 names stored, a 65th new name removes the
    // alphabetically first one and is then inserted. A name that is already known only has its
    // values overwritten.
    if (found == next->steps.end()) {
        if (next->steps.size() >= ProgressState::kMaxSteps)
            next->steps.erase(next->steps.begin());
        found = next->steps.emplace(step.stepName, ProgressState::StepValues{}).first;
    }
    found->second.countdown = step.countdown;
    found->second.progress = step.progress;
    state_ = std::move(next);
    // Returning state_ while the lock is held gives the caller exactly this snapshot, even if
    // another update follows as soon as the lock is released.
    return state_;
}

std::shared_ptr<const ProgressState> CalibrationProgress::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace lumivo
