/*
 * Declares the node types of the frame graph. GraphNode carries a name, a list index and a
 * reference count. PassNode adds the type-erased pass, the resources it creates, reads and writes,
 * and a side-effect flag. ResourceNode links one version of a resource entry to the pass that
 * produced it and to its last user. FrameGraphPass stores the user's Data next to the execute
 * callback and hands both to that callback, along with the pass resources and an opaque context.
 * FrameGraph, a friend of both node types, fills their private lists and pointers.
 */
#pragma once

#include "engine/src/renderer/FrameGraphResource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ilx {

class FrameGraphPassResources;

// What pass and resource nodes share: a name, an index in their list and the reference count
// that culling works on.
class GraphNode {
public:
    GraphNode(std::string name, std::uint32_t index) : name_(std::move(name)), index_(index) {}

    const std::string& name() const { return name_; }
    std::uint32_t index() const { return index_; }

    // Signed and public so that culling can count it up and down. A pass whose count is 0 and that
    // has no side effect does not run (see canExecute).
    std::int32_t refCount = 0;

private:
    std::string name_;
    std::uint32_t index_;
};

// The user data and the execute callback of a pass, type-erased.
class FrameGraphPassConcept {
public:
    virtual ~FrameGraphPassConcept() = default;
    virtual void execute(FrameGraphPassResources& resources, void* context) = 0;
};

template <typename Data, typename Execute>
class FrameGraphPass final : public FrameGraphPassConcept {
public:
    template <typename E>
    explicit FrameGraphPass(E&& exec) : exec_(std::forward<E>(exec)) {}
    // The callback gets the pass's own Data, as filled during setup, plus the resources and the
    // caller's context pointer.
    void execute(FrameGraphPassResources& resources, void* context) override { exec_(data, resources, context); }

    // Value-initialised, so any field the setup never assigns starts at zero.
    Data data{};

private:
    Execute exec_;
};

struct AccessDeclaration {
    FrameGraphResource id;
    std::uint32_t flags;
};

class PassNode : public GraphNode {
public:
    PassNode(std::string name, std::uint32_t index, std::unique_ptr<FrameGraphPassConcept> pass)
        : GraphNode(std::move(name), index), pass_(std::move(pass)) {}

    bool creates(FrameGraphResource id) const;
    bool reads(FrameGraphResource id) const;
    bool writes(FrameGraphResource id) const;
    bool hasSideEffect() const { return sideEffect_; }
    bool canExecute() const { return refCount > 0 || sideEffect_; }

    const std::vector<FrameGraphResource>& created() const { return creates_; }
    const std::vector<AccessDeclaration>& readAccesses() const { return reads_; }
    const std::vector<AccessDeclaration>& writeAccesses() const { return writes_; }

private:
    friend class FrameGraph;

    std::unique_ptr<FrameGraphPassConcept> pass_;
    std::vector<FrameGraphResource> creates_;
    std::vector<AccessDeclaration> reads_;
    std::vector<AccessDeclaration> writes_;
    bool sideEffect_ = false;
};

class ResourceNode : public GraphNode {
public:
    ResourceNode(std::string name, std::uint32_t index, std::uint32_t entryIndex, std::uint32_t version)
        : GraphNode(std::move(name), index), entryIndex_(entryIndex), version_(version) {}

    std::uint32_t entryIndex() const { return entryIndex_; }
    std::uint32_t version() const { return version_; }
    const PassNode* producer() const { return producer_; }
    const PassNode* lastUser() const { return last_; }

private:
    friend class FrameGraph;

    std::uint32_t entryIndex_;
    std::uint32_t version_;
    PassNode* producer_ = nullptr; // the pass that created or wrote this version; null for imports
    PassNode* last_ = nullptr;
};

} // namespace ilx
