#pragma once

// The editor's side of the Lumivo tests: the C tables, opening an application like the mocap
// manager does, and polling like it does (count first, then records of size 64).

#include "mocap/LumivoTestServer.h"
#include "mocap/lumivo/Lumivo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumivo_test {

struct LumivoApi {
    const ILMXSettings_001* settings = nullptr;
    const ILMXApplication_004* application = nullptr;
    const ILMXAvatar_005* avatar = nullptr;
    const ILMXJoint_004* joint = nullptr;
    const ILMXCommand_002* command = nullptr;
    const ILMXCalibrateMotionProgress_001* progress = nullptr;

    LumivoApi() {
        get("ILMXSettings_001", settings);
        get("ILMXApplication_004", application);
        get("ILMXAvatar_005", avatar);
        get("ILMXJoint_004", joint);
        get("ILMXCommand_002", command);
        get("ILMXCalibrateMotionProgress_001", progress);
    }

    template <class Table>
    static void get(const char* id, const Table*& table) {
        const void* found = nullptr;
        EXPECT_EQ(LMXGetGenericInterface(id, &found), LMX_OK) << id;
        table = static_cast<const Table*>(found);
    }

    // create, set the server end(s), attach, destroy the settings, open - as the manager does.
    // The application handle; *openCode gets open's code (the application exists either way).
    LMXHandle createAndOpen(bool useTcp, std::uint16_t serverPort, LMXResult* openCode,
                            const char* serverIp = "127.0.0.1") const {
        LMXHandle settingsHandle = 0;
        EXPECT_EQ(settings->create(&settingsHandle), LMX_OK);
        if (useTcp) {
            EXPECT_EQ(settings->setTcpServer(serverIp, serverPort, settingsHandle), LMX_OK);
        } else {
            EXPECT_EQ(settings->setUdpRemote(serverIp, serverPort, settingsHandle), LMX_OK);
            EXPECT_EQ(settings->setUdpLocal("127.0.0.1", 0, settingsHandle), LMX_OK);
        }
        EXPECT_EQ(settings->setOption6(2, settingsHandle), LMX_OK);
        EXPECT_EQ(settings->setOption5(1, settingsHandle), LMX_OK);
        EXPECT_EQ(settings->setOption4(0, settingsHandle), LMX_OK);
        LMXHandle app = 0;
        EXPECT_EQ(application->create(&app), LMX_OK);
        EXPECT_EQ(application->attachSettings(settingsHandle, app), LMX_OK);
        EXPECT_EQ(settings->destroy(settingsHandle), LMX_OK);
        *openCode = application->open(app);
        return app;
    }

    // One poll as the manager does it: count, records with size 64, poll again.
    std::vector<LMXEvent> poll(LMXHandle app) const {
        std::uint32_t count = 0;
        const LMXResult counted = application->pollEvents(nullptr, &count, app);
        EXPECT_TRUE(counted == LMX_OK || counted == LMX_NO_EVENT) << counted;
        std::vector<LMXEvent> records(count);
        for (LMXEvent& record : records)
            record.size = sizeof(LMXEvent);
        const LMXResult polled = application->pollEvents(records.data(), &count, app);
        EXPECT_TRUE(polled == LMX_OK || polled == LMX_NO_EVENT) << polled;
        records.resize(polled == LMX_OK ? count : 0);
        return records;
    }

    // Polls every 5 ms and shows each event to onEvent (while its handles are valid) until it
    // returns true or the time is up. False on time-out.
    bool pollUntil(LMXHandle app, const std::function<bool(const LMXEvent&)>& onEvent,
                   std::chrono::milliseconds timeout = 3000ms) const {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            for (const LMXEvent& event : poll(app))
                if (onEvent(event))
                    return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Every event up to (and including) the first of the given kind and payload code.
    std::vector<LMXEvent> eventsUntilCode(LMXHandle app, std::uint32_t kind, std::uint32_t code,
                                          std::chrono::milliseconds timeout = 3000ms) const {
        std::vector<LMXEvent> seen;
        pollUntil(
            app,
            [&](const LMXEvent& event) {
                seen.push_back(event);
                return event.kind == kind && event.payload.code == code;
            },
            timeout);
        return seen;
    }

    void closeAndDestroy(LMXHandle app) const {
        EXPECT_EQ(application->close(app), LMX_OK);
        EXPECT_EQ(application->destroy(app), LMX_OK);
    }
};

// Hips (6 channels) -> Spine (3 channels) -> end site; 9 values per frame.
inline const char* kSmallHeader = "HIERARCHY\n"
                                  "ROOT Hips\n{\n  OFFSET 0 0 0\n"
                                  "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                                  "  JOINT Spine\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
                                  "    End Site\n    {\n      OFFSET 0 5 0\n    }\n  }\n}\n"
                                  "MOTION\nFrames: 2\nFrame Time: 0.011111\n";

// A frame of the small skeleton with the hips at (x, 2, 3) cm, no rotation.
inline std::string smallFrame(int hipsX) {
    return std::to_string(hipsX) + " 2 3 0 0 0 0 0 0\n";
}

} // namespace lumivo_test
