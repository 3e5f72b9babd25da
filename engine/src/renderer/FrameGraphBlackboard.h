#pragma once

#include <any>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace ilx {

// How passes of one frame hand resource ids to each other: one record of each type.
class FrameGraphBlackboard {
public:
    // Default-constructs the record (replacing an earlier one of the type) and returns it.
    template <typename T>
    T& add() {
        std::any& slot = records_[std::type_index(typeid(T))];
        return slot.emplace<T>();
    }
    // Throws std::out_of_range "invalid unordered_map<K, T> key" when there is no such record.
    template <typename T>
    const T& get() const {
        return std::any_cast<const T&>(find(std::type_index(typeid(T))));
    }
    template <typename T>
    T& get() {
        return std::any_cast<T&>(const_cast<std::any&>(find(std::type_index(typeid(T)))));
    }
    template <typename T>
    bool has() const {
        return records_.find(std::type_index(typeid(T))) != records_.end();
    }

private:
    const std::any& find(std::type_index type) const {
        auto it = records_.find(type);
        if (it == records_.end()) {
            // The same text whatever the standard library's own at() says.
            throw std::out_of_range("invalid unordered_map<K, T> key");
        }
        return it->second;
    }

    std::unordered_map<std::type_index, std::any> records_;
};

} // namespace ilx
