#pragma once

#include <cstdint>

namespace ilx {

// An entity id: the low 20 bits index a slot of the registry, the high 12 bits count how many
// times that slot has been reused, so a handle kept past its entity's destruction never
// matches the slot's next occupant.
enum class EntityId : std::uint32_t {};

namespace entity_id {

inline constexpr std::uint32_t indexBits = 20;
inline constexpr std::uint32_t versionBits = 12;
inline constexpr std::uint32_t indexMask = (1u << indexBits) - 1u;     // 0xFFFFF
inline constexpr std::uint32_t versionMask = (1u << versionBits) - 1u; // 0xFFF
// The null id has every bit set, so index 0xFFFFF can never be handed out.
inline constexpr std::uint32_t maxIndexCount = indexMask;

constexpr std::uint32_t toInteger(EntityId id) { return static_cast<std::uint32_t>(id); }
constexpr std::uint32_t indexOf(EntityId id) { return toInteger(id) & indexMask; }
constexpr std::uint32_t versionOf(EntityId id) { return toInteger(id) >> indexBits; }
constexpr EntityId make(std::uint32_t index, std::uint32_t version) {
    return EntityId{(index & indexMask) | ((version & versionMask) << indexBits)};
}

} // namespace entity_id

inline constexpr EntityId nullEntityId{0xFFFFFFFFu};

} // namespace ilx
