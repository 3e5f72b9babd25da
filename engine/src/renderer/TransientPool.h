#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ilx {

// Free GPU objects of one kind, kept by descriptor between frames so that a frame of the same
// shape as the last one creates nothing. `Descriptor` must be equality-comparable and have a
// hash (`Hash`, over its fields); the map compares whole descriptors, so two descriptors whose
// hashes collide never share objects.
template <typename Resource, typename Descriptor, typename Hash>
class TransientPool {
public:
    struct Callbacks {
        std::function<Resource(const Descriptor&)> create;
        std::function<void(Resource&, const Descriptor&)> destroy;
        std::function<std::uint64_t(const Descriptor&)> byteSize;
    };

    explicit TransientPool(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
    ~TransientPool() { clear(); }
    TransientPool(const TransientPool&) = delete;
    TransientPool& operator=(const TransientPool&) = delete;

    // A free object of this descriptor (the most recently released), else a new one.
    Resource acquire(const Descriptor& descriptor) {
        frameBytes_ += callbacks_.byteSize(descriptor);
        auto it = free_.find(descriptor);
        if (it != free_.end() && !it->second.empty()) {
            Resource resource = std::move(it->second.back().resource);
            it->second.pop_back();
            idleBytes_ -= callbacks_.byteSize(descriptor);
            return resource;
        }
        return callbacks_.create(descriptor);
    }

    void release(const Descriptor& descriptor, Resource&& resource) {
        free_[descriptor].push_back({std::move(resource), 0.0f});
        idleBytes_ += callbacks_.byteSize(descriptor);
    }

    // Ages the free objects by `dtS`; destroys those idle for a second or more, then, while
    // the free objects hold more than twice the bytes the frame used, the longest idle ones
    // (a window being resized makes a new shape every frame).
    void update(float dtS) {
        for (auto it = free_.begin(); it != free_.end();) {
            auto& entries = it->second;
            for (auto& entry : entries) {
                entry.idleS += dtS;
            }
            auto expired = std::stable_partition(entries.begin(), entries.end(),
                                                 [](const Entry& e) { return e.idleS < 1.0f; });
            for (auto e = expired; e != entries.end(); ++e) {
                destroyEntry(*e, it->first);
            }
            entries.erase(expired, entries.end());
            it = entries.empty() ? free_.erase(it) : std::next(it);
        }
        const std::uint64_t budget = 2 * frameBytes_;
        while (idleBytes_ > budget && !free_.empty()) {
            auto oldestList = free_.end();
            std::size_t oldestIndex = 0;
            float oldestIdle = -1.0f;
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                for (std::size_t i = 0; i < it->second.size(); ++i) {
                    if (it->second[i].idleS > oldestIdle) {
                        oldestIdle = it->second[i].idleS;
                        oldestList = it;
                        oldestIndex = i;
                    }
                }
            }
            destroyEntry(oldestList->second[oldestIndex], oldestList->first);
            oldestList->second.erase(oldestList->second.begin() + static_cast<std::ptrdiff_t>(oldestIndex));
            if (oldestList->second.empty()) {
                free_.erase(oldestList);
            }
        }
        frameBytes_ = 0;
    }

    void clear() {
        for (auto& [descriptor, entries] : free_) {
            for (auto& entry : entries) {
                destroyEntry(entry, descriptor);
            }
        }
        free_.clear();
        idleBytes_ = 0;
    }

    std::size_t freeCount() const {
        std::size_t count = 0;
        for (const auto& [descriptor, entries] : free_) {
            count += entries.size();
        }
        return count;
    }
    std::uint64_t idleBytes() const { return idleBytes_; }

private:
    struct Entry {
        Resource resource;
        float idleS; // seconds since it was released
    };

    void destroyEntry(Entry& entry, const Descriptor& descriptor) {
        idleBytes_ -= callbacks_.byteSize(descriptor);
        callbacks_.destroy(entry.resource, descriptor);
    }

    Callbacks callbacks_;
    std::unordered_map<Descriptor, std::vector<Entry>, Hash> free_;
    std::uint64_t idleBytes_ = 0;  // held by the free entries
    std::uint64_t frameBytes_ = 0; // acquired since the last update
};

} // namespace ilx
