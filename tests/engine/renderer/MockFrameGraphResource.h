#pragma once

#include "engine/src/renderer/FrameGraphResource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ilx::test {

// Records what the frame graph asks of its allocator and hooks, in order, so tests can check
// the graph without a GPU.
struct MockEventLog {
    std::vector<std::string> events;
    bool has(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    // Index of the first event equal to `event`, or -1.
    int indexOf(const std::string& event) const {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == event) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

struct MockAllocator {
    MockEventLog* log = nullptr; // optional
    int nextHandle = 1;
    int live = 0;    // created and not yet destroyed
    int created = 0; // over the allocator's life
};

// A resource whose creation and hooks only write to the logs. Desc::name labels it.
struct MockResource {
    struct Desc {
        std::string name;
        std::uint32_t bytes = 16;
    };

    int handle = 0;

    void create(const Desc& desc, void* allocator) {
        auto* a = static_cast<MockAllocator*>(allocator);
        handle = a->nextHandle++;
        ++a->live;
        ++a->created;
        if (a->log) {
            a->log->events.push_back("create " + desc.name);
        }
    }
    void destroy(const Desc& desc, void* allocator) {
        auto* a = static_cast<MockAllocator*>(allocator);
        --a->live;
        handle = 0;
        if (a->log) {
            a->log->events.push_back("destroy " + desc.name);
        }
    }
    void preRead(const Desc& desc, std::uint32_t flags, void* context) {
        if (context) {
            static_cast<MockEventLog*>(context)->events.push_back("preRead " + desc.name + " " + std::to_string(flags));
        }
    }
    void preWrite(const Desc& desc, std::uint32_t flags, void* context) {
        if (context) {
            static_cast<MockEventLog*>(context)->events.push_back("preWrite " + desc.name + " " + std::to_string(flags));
        }
    }
    static std::string toString(const Desc& desc) { return desc.name; }
};

} // namespace ilx::test
