#include "mocap/lumivo/Command.h"

#include "mocap/lumivo/HandleRegistry.h"

#include <algorithm>
#include <deque>

namespace lumivo {

void CalibrationProgress::setRequired(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    required_ = std::move(names);
    hasRequired_ = true;
}

void CalibrationProgress::setStep(const ProgressStepLine& step) {
    std::lock_guard lock(mutex_);
    hasStep_ = true;
    currentStatus_ = step.status;
    currentStep_ = step.stepName;
    auto found = steps_.find(step.stepName);
    if (found == steps_.end()) {
        if (steps_.size() >= kMaxSteps)
            steps_.erase(steps_.begin());
        found = steps_.emplace(step.stepName, StepValues{}).first;
    }
    found->second.countdown = step.countdown;
    found->second.progress = step.progress;
}

LMXResult CalibrationProgress::requiredCount(std::uint32_t& count) const {
    std::lock_guard lock(mutex_);
    if (!hasRequired_)
        return LMX_E_NO_DATA;
    count = static_cast<std::uint32_t>(required_.size());
    return LMX_OK;
}

LMXResult CalibrationProgress::requiredName(std::uint32_t index, std::string& name) const {
    std::lock_guard lock(mutex_);
    if (!hasRequired_)
        return LMX_E_NO_DATA;
    if (index >= required_.size())
        return LMX_E_OUT_OF_RANGE;
    name = required_[index];
    return LMX_OK;
}

LMXResult CalibrationProgress::stepCountdown(std::string_view stepName, std::uint32_t& countdown) const {
    std::lock_guard lock(mutex_);
    if (!hasStep_)
        return LMX_E_NO_DATA;
    const auto found = steps_.find(stepName);
    if (found == steps_.end())
        return LMX_E_OUT_OF_RANGE;
    countdown = found->second.countdown;
    return LMX_OK;
}

LMXResult CalibrationProgress::stepProgress(std::string_view stepName, std::uint32_t& progress) const {
    std::lock_guard lock(mutex_);
    if (!hasStep_)
        return LMX_E_NO_DATA;
    const auto found = steps_.find(stepName);
    if (found == steps_.end())
        return LMX_E_OUT_OF_RANGE;
    progress = found->second.progress;
    return LMX_OK;
}

LMXResult CalibrationProgress::currentStep(std::uint32_t& status, std::string& stepName) const {
    std::lock_guard lock(mutex_);
    if (!hasStep_)
        return LMX_E_NO_DATA;
    status = currentStatus_;
    stepName = currentStep_;
    return LMX_OK;
}

namespace {

struct CommandBook {
    std::mutex mutex;
    std::uint32_t nextId = 1;
    std::deque<LMXHandle> liveCommands; // creation order
};

CommandBook& commandBook() {
    static CommandBook* const book = new CommandBook; // never destroyed, like the registry
    return *book;
}

void releaseOne(LMXHandle commandHandle) {
    auto& registry = HandleRegistry::instance();
    const auto command = std::static_pointer_cast<Command>(registry.remove(ObjectKind::Command, commandHandle));
    if (command)
        registry.remove(ObjectKind::Progress, command->progressHandle);
}

} // namespace

LMXResult createCommand(std::uint32_t kind, LMXHandle& handle) {
    if (kind != LMX_COMMAND_CAPTURE && kind != LMX_COMMAND_CALIBRATION && kind != LMX_COMMAND_FAST_A)
        return LMX_E_INVALID_ARGUMENT;
    auto command = std::make_shared<Command>();
    command->kind = kind;
    auto& registry = HandleRegistry::instance();
    std::vector<LMXHandle> expired;
    {
        std::lock_guard lock(commandBook().mutex);
        command->id = commandBook().nextId++;
        if (commandBook().nextId == 0)
            commandBook().nextId = 1;
        command->progressHandle = registry.add(ObjectKind::Progress, command->progress);
        command->handle = registry.add(ObjectKind::Command, command);
        commandBook().liveCommands.push_back(command->handle);
        while (commandBook().liveCommands.size() > kMaxLiveCommands) {
            expired.push_back(commandBook().liveCommands.front());
            commandBook().liveCommands.pop_front();
        }
    }
    for (const LMXHandle old : expired)
        releaseOne(old);
    handle = command->handle;
    return LMX_OK;
}

void releaseCommands(const std::vector<LMXHandle>& commands) {
    {
        std::lock_guard lock(commandBook().mutex);
        auto& live = commandBook().liveCommands;
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [&commands](LMXHandle h) {
                                      return std::find(commands.begin(), commands.end(), h) != commands.end();
                                  }),
                   live.end());
    }
    for (const LMXHandle handle : commands)
        releaseOne(handle);
}

} // namespace lumivo
