/*
 * Implements the C function tables for commands and calibration progress. Each entry runs inside
 * guardedEntry, resolves a handle through the HandleRegistry and answers from the object it finds.
 * Progress reads go through withProgress, which takes one immutable ProgressState snapshot, so a
 * single call sees consistent values. Text is returned through copyText's size-query protocol.
 */
#include "mocap/lumivo/Command.h"
#include "mocap/lumivo/HandleRegistry.h"
#include "mocap/lumivo/InterfaceTables.h"

#include <cstring>

namespace lumivo {

// Copies a prefix that is always NUL-terminated and reports the size needed, terminator included.
// For example, "abc" with a length of 2 writes "a\0" and sets the length to 4. Truncation still
// returns LMX_OK; the caller notices it because the returned length is larger than the one it
// passed. A null buffer or a zero length only reports the size.
LMXResult copyText(std::string_view text, char* buffer, std::uint32_t* inOutLength) {
    if (!inOutLength)
        return LMX_E_INVALID_ARGUMENT;
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer && *inOutLength > 0) {
        const std::size_t copied = std::min<std::size_t>(text.size(), *inOutLength - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    *inOutLength = needed;
    return LMX_OK;
}

namespace {

LMXResult create(std::uint32_t kind, LMXHandle* outCommand) {
    return guardedEntry([&]() -> LMXResult {
        if (!outCommand)
            return LMX_E_INVALID_ARGUMENT;
        return createCommand(kind, *outCommand);
    });
}

// Only parameter index 0 exists. The value goes into an atomic field, so it may be set while
// another thread reads it.
LMXResult setIntParameter(std::uint32_t index, std::int32_t value, LMXHandle command) {
    return guardedEntry([&]() -> LMXResult {
        const auto cmd = HandleRegistry::instance().get<Command>(ObjectKind::Command, command);
        if (!cmd)
            return LMX_E_INVALID_HANDLE;
        if (index != 0)
            return LMX_E_OUT_OF_RANGE;
        cmd->parameter = value;
        return LMX_OK;
    });
}

// A command answers its live progress object; the handle of a reply event answers the
// progress as of that reply, so each reply of a poll is read as the server sent it.
LMXResult result(std::uint32_t index, LMXHandle* outProgress, LMXHandle command) {
    return guardedEntry([&]() -> LMXResult {
        const auto& registry = HandleRegistry::instance();
        LMXHandle progress = 0;
        // A reply handle is tried first. The registry checks the kind stored with each handle, so
        // a command handle never matches as a reply.
        if (const auto reply = registry.get<CommandReply>(ObjectKind::CommandReply, command))
            progress = reply->progressHandle;
        else if (const auto cmd = registry.get<Command>(ObjectKind::Command, command))
            progress = cmd->progressHandle;
        else
            return LMX_E_INVALID_HANDLE;
        // The handle is checked before the output pointer, so a bad handle with a null pointer
        // reports LMX_E_INVALID_HANDLE.
        if (!outProgress)
            return LMX_E_INVALID_ARGUMENT;
        if (index != 0)
            return LMX_E_OUT_OF_RANGE;
        *outProgress = progress;
        return LMX_OK;
    });
}

// Runs a read on the state of a registered progress object; the state stays whole for the
// read even when the link thread moves the object on meanwhile.
template <class Read>
LMXResult withProgress(LMXHandle progress, Read&& read) {
    return guardedEntry([&]() -> LMXResult {
        const auto object = HandleRegistry::instance().get<CalibrationProgress>(ObjectKind::Progress, progress);
        if (!object)
            return LMX_E_INVALID_HANDLE;
        // The shared_ptr returned by state() lives until the end of this full expression, so the
        // snapshot outlives the read call.
        return read(*object->state());
    });
}

LMXResult requiredCount(std::uint32_t* outCount, LMXHandle progress) {
    return withProgress(progress, [&](const ProgressState& p) -> LMXResult {
        return outCount ? p.requiredCount(*outCount) : LMX_E_INVALID_ARGUMENT;
    });
}

// A missing length pointer is reported before the lookup, even when the index is out of range.
LMXResult requiredName(char* buffer, std::uint32_t* inOutLength, std::uint32_t index, LMXHandle progress) {
    return withProgress(progress, [&](const ProgressState& p) -> LMXResult {
        if (!inOutLength)
            return LMX_E_INVALID_ARGUMENT;
        std::string name;
        const LMXResult found = p.requiredName(index, name);
        return found == LMX_OK ? copyText(name, buffer, inOutLength) : found;
    });
}

LMXResult stepCountdown(std::uint32_t* outCountdown, const char* stepName, LMXHandle progress) {
    return withProgress(progress, [&](const ProgressState& p) -> LMXResult {
        if (!outCountdown || !stepName)
            return LMX_E_INVALID_ARGUMENT;
        // strnlen reads at most 256 bytes. Stored names are at most kMaxControlNameBytes long, so
        // a longer name matches nothing and yields LMX_E_OUT_OF_RANGE.
        return p.stepCountdown(std::string_view(stepName, strnlen(stepName, 256)), *outCountdown);
    });
}

LMXResult stepProgress(std::uint32_t* outProgress, const char* stepName, LMXHandle progress) {
    return withProgress(progress, [&](const ProgressState& p) -> LMXResult {
        if (!outProgress || !stepName)
            return LMX_E_INVALID_ARGUMENT;
        return p.stepProgress(std::string_view(stepName, strnlen(stepName, 256)), *outProgress);
    });
}

LMXResult currentStep(std::uint32_t* outStatus, char* nameBuffer, std::uint32_t* inOutLength, LMXHandle progress) {
    return withProgress(progress, [&](const ProgressState& p) -> LMXResult {
        if (!outStatus || !inOutLength)
            return LMX_E_INVALID_ARGUMENT;
        std::uint32_t status = 0;
        std::string name;
        const LMXResult found = p.currentStep(status, name);
        // If the lookup fails, neither output is written.
        if (found != LMX_OK)
            return found;
        *outStatus = status;
        return copyText(name, nameBuffer, inOutLength);
    });
}

// The order of entries in each table fixes which function a slot reaches. Slots that hold
// notSupported answer with whatever that function returns.
const ILMXCommand_002 kCommandTable = {create, notSupported, setIntParameter, notSupported, notSupported, result};

const ILMXCalibrateMotionProgress_001 kProgressTable = {
    requiredCount, requiredName, notSupported, stepCountdown, stepProgress, currentStep,
};

} // namespace

const ILMXCommand_002& commandInterface() {
    return kCommandTable;
}

const ILMXCalibrateMotionProgress_001& progressInterface() {
    return kProgressTable;
}

} // namespace lumivo
