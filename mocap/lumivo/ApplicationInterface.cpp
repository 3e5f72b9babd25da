/*
 * Backs the ILMXApplication_004 function table. Each entry runs its body through guardedEntry,
 * resolves the application handle in the HandleRegistry singleton under ObjectKind::Application,
 * and forwards to the matching Application method. Settings and command handles are looked up
 * under their own kinds, so a handle of the wrong kind fails as LMX_E_INVALID_HANDLE.
 * applicationInterface hands out the one static table.
 */
#include "mocap/lumivo/Application.h"
#include "mocap/lumivo/HandleRegistry.h"
#include "mocap/lumivo/InterfaceTables.h"

namespace lumivo {
namespace {

std::shared_ptr<Application> findApplication(LMXHandle application) {
    return HandleRegistry::instance().get<Application>(ObjectKind::Application, application);
}

LMXResult create(LMXHandle* outApplication) {
    return guardedEntry([&]() -> LMXResult {
        // A null out pointer is rejected before anything is registered, so no Application is
        // created that no caller could reach.
        if (!outApplication)
            return LMX_E_INVALID_ARGUMENT;
        *outApplication = HandleRegistry::instance().add(ObjectKind::Application, std::make_shared<Application>());
        return LMX_OK;
    });
}

LMXResult destroy(LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        // The last reference usually goes here, which closes the link and joins its thread.
        return HandleRegistry::instance().remove(ObjectKind::Application, application) ? LMX_OK
                                                                                        : LMX_E_INVALID_HANDLE;
    });
}

LMXResult attachSettings(LMXHandle settings, LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        const auto app = findApplication(application);
        const auto object = HandleRegistry::instance().get<SettingsObject>(ObjectKind::Settings, settings);
        if (!app || !object)
            return LMX_E_INVALID_HANDLE;
        // The settings are copied while holding the settings object's mutex, and that lock ends
        // before attachSettings runs. This call therefore never holds the settings lock while the
        // application works, and later edits to the settings object do not reach the application.
        LinkSettings copy;
        {
            std::lock_guard lock(object->mutex);
            copy = object->settings;
        }
        return app->attachSettings(copy);
    });
}

LMXResult open(LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        const auto app = findApplication(application);
        return app ? app->open() : LMX_E_INVALID_HANDLE;
    });
}

LMXResult close(LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        const auto app = findApplication(application);
        return app ? app->close() : LMX_E_INVALID_HANDLE;
    });
}

LMXResult pollEvents(LMXEvent* events, std::uint32_t* inOutCount, LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        const auto app = findApplication(application);
        // The handle is checked before the count pointer, so a bad handle with a null count
        // reports LMX_E_INVALID_HANDLE.
        if (!app)
            return LMX_E_INVALID_HANDLE;
        if (!inOutCount)
            return LMX_E_INVALID_ARGUMENT;
        return app->poll(events, *inOutCount);
    });
}

LMXResult queueCommand(LMXHandle command, LMXHandle application) {
    return guardedEntry([&]() -> LMXResult {
        const auto app = findApplication(application);
        const auto cmd = HandleRegistry::instance().get<Command>(ObjectKind::Command, command);
        if (!app || !cmd)
            return LMX_E_INVALID_HANDLE;
        return app->queueCommand(cmd);
    });
}

// The table is positional: each entry must sit in the slot order of ILMXApplication_004, and the
// slots this code does not implement point at notSupported.
const ILMXApplication_004 kTable = {
    create,       destroy,      attachSettings, notSupported, open,         notSupported, notSupported, notSupported,
    close,        notSupported, notSupported,   pollEvents,   notSupported, notSupported, queueCommand,
};

} // namespace

const ILMXApplication_004& applicationInterface() {
    return kTable;
}

} // namespace lumivo
