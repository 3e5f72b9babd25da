#pragma once

#include "engine/src/renderer/FrameGraphResource.h"
#include "engine/src/renderer/FrameGraphResourceEntry.h"
#include "engine/src/renderer/GraphNode.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ilx {

class FrameGraphPassResources;

// One frame's passes and the resources they create, read and write. Passes are declared with
// addCallbackPass; compile() culls the passes whose results nothing uses and finds each
// resource's first and last live user; execute() runs the live passes in declaration order,
// taking transient resources from the allocator just in time and giving them back after
// their last user.
class FrameGraph {
public:
    class Builder;

    FrameGraph() {
        passNodes_.reserve(64);
        resourceNodes_.reserve(128);
        resourceEntries_.reserve(96);
    }
    FrameGraph(const FrameGraph&) = delete;
    FrameGraph& operator=(const FrameGraph&) = delete;

    // setup(builder, data) runs at once; exec(const Data&, FrameGraphPassResources&, void*
    // context) runs at execution if the pass survives culling.
    template <typename Data, typename Setup, typename Execute>
    const Data& addCallbackPass(std::string_view name, Setup&& setup, Execute&& exec);

    // A resource owned elsewhere; the graph never creates or destroys it, and any pass that
    // writes it is kept.
    template <FrameGraphResourceType T>
    FrameGraphResource import(std::string_view name, const typename T::Desc& descriptor, T&& resource) {
        const auto entryIndex = static_cast<std::uint32_t>(resourceEntries_.size());
        resourceEntries_.emplace_back(entryIndex, descriptor, std::forward<T>(resource), true);
        return createResourceNode(name, entryIndex, resourceEntries_.back().version());
    }

    bool isValid(FrameGraphResource id) const;
    template <typename T>
    const typename T::Desc& getDescriptor(FrameGraphResource id) const {
        const auto* descriptor = entryOf(id).template getDescriptor<T>();
        if (!descriptor) {
            throw std::invalid_argument("FrameGraph::getDescriptor(): resource " + std::to_string(id) +
                                        " holds another type");
        }
        return *descriptor;
    }

    void compile();
    // Called around every executed pass: before its callback (false) and after it (true).
    // For timing and tracing; empty by default.
    using PassObserver = std::function<void(const PassNode& pass, bool finished)>;
    void setPassObserver(PassObserver observer) { passObserver_ = std::move(observer); }
    // `context` goes to the hooks and every pass; `allocator` creates and destroys transients.
    // When a pass throws, every transient created so far goes back to the allocator before
    // the exception leaves.
    void execute(void* context = nullptr, void* allocator = nullptr);

    // For inspection (tests, debugging).
    const std::vector<PassNode>& passNodes() const { return passNodes_; }
    const ResourceNode& resourceNode(FrameGraphResource id) const { return resourceNodes_.at(static_cast<std::size_t>(id)); }
    std::size_t resourceNodeCount() const { return resourceNodes_.size(); }

private:
    friend class Builder;
    friend class FrameGraphPassResources;

    FrameGraphResource createResourceNode(std::string_view name, std::uint32_t entryIndex, std::uint32_t version);
    // The write of a version not created by this pass: read it, then make the next version.
    FrameGraphResource cloneResource(FrameGraphResource id);
    const ResourceEntry& entryOf(FrameGraphResource id) const;
    ResourceEntry& entryOf(FrameGraphResource id);

    std::vector<PassNode> passNodes_;
    std::vector<ResourceNode> resourceNodes_;
    std::vector<ResourceEntry> resourceEntries_;
    PassObserver passObserver_;
};

class FrameGraph::Builder {
public:
    Builder(FrameGraph& frameGraph, PassNode& passNode) : frameGraph_(frameGraph), passNode_(passNode) {}

    // A new transient resource; this pass is its producer.
    template <FrameGraphResourceType T>
    FrameGraphResource create(std::string_view name, const typename T::Desc& descriptor) {
        const auto entryIndex = static_cast<std::uint32_t>(frameGraph_.resourceEntries_.size());
        frameGraph_.resourceEntries_.emplace_back(entryIndex, descriptor, T{}, false);
        const FrameGraphResource id =
            frameGraph_.createResourceNode(name, entryIndex, frameGraph_.resourceEntries_.back().version());
        passNode_.creates_.push_back(id);
        return id;
    }
    FrameGraphResource read(FrameGraphResource id, std::uint32_t flags = frameGraphFlagsIgnored);
    // Returns the id of the written version: `id` itself for a resource this pass created,
    // otherwise a new version.
    FrameGraphResource write(FrameGraphResource id, std::uint32_t flags = frameGraphFlagsIgnored);
    // Keeps the pass even when nothing reads its results (it writes outside the graph).
    Builder& setSideEffect() {
        passNode_.sideEffect_ = true;
        return *this;
    }

private:
    FrameGraph& frameGraph_;
    PassNode& passNode_;
};

// What a pass's execute callback sees of the graph: the GPU objects behind the ids it
// declared.
class FrameGraphPassResources {
public:
    FrameGraphPassResources(FrameGraph& frameGraph, PassNode& passNode) : frameGraph_(frameGraph), passNode_(passNode) {}

    template <typename T>
    T& get(FrameGraphResource id) {
        checkDeclared(id);
        T* resource = frameGraph_.entryOf(id).template get<T>();
        if (!resource) {
            throw std::invalid_argument("FrameGraphPassResources::get(): resource " + std::to_string(id) +
                                        " holds another type");
        }
        return *resource;
    }
    template <typename T>
    const typename T::Desc& getDescriptor(FrameGraphResource id) const {
        return frameGraph_.getDescriptor<T>(id);
    }

private:
    void checkDeclared(FrameGraphResource id) const;

    FrameGraph& frameGraph_;
    PassNode& passNode_;
};

template <typename Data, typename Setup, typename Execute>
const Data& FrameGraph::addCallbackPass(std::string_view name, Setup&& setup, Execute&& exec) {
    static_assert(std::is_invocable_v<Setup, Builder&, Data&>, "setup(Builder&, Data&)");
    static_assert(std::is_invocable_v<Execute, const Data&, FrameGraphPassResources&, void*>,
                  "exec(const Data&, FrameGraphPassResources&, void*)");
    auto pass = std::make_unique<FrameGraphPass<Data, std::decay_t<Execute>>>(std::forward<Execute>(exec));
    auto& data = pass->data;
    const auto index = static_cast<std::uint32_t>(passNodes_.size());
    PassNode& node = passNodes_.emplace_back(std::string(name), index, std::move(pass));
    Builder builder(*this, node);
    setup(builder, data);
    return data;
}

} // namespace ilx
