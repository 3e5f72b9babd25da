#pragma once

#include "engine/src/renderer/FrameGraphResource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace ilx {

class PassNode;

// One GPU resource behind one or more resource nodes (its versions): imported (owned
// elsewhere, never created or destroyed by the graph) or transient (taken from the pool
// before its first live user and given back after its last).
class ResourceEntry {
public:
    template <FrameGraphResourceType T>
    ResourceEntry(std::uint32_t id, const typename T::Desc& descriptor, T&& resource, bool imported)
        : id_(id), imported_(imported),
          concept_(std::make_unique<Model<T>>(descriptor, std::forward<T>(resource))) {}

    std::uint32_t id() const { return id_; }
    bool isImported() const { return imported_; }
    bool isTransient() const { return !imported_; }
    bool isCreated() const { return created_; }
    std::uint32_t version() const { return version_; }
    std::uint32_t nextVersion() { return ++version_; }

    void create(void* allocator) {
        concept_->create(allocator);
        created_ = true;
    }
    void destroy(void* allocator) {
        concept_->destroy(allocator);
        created_ = false;
    }
    void preRead(std::uint32_t flags, void* context) { concept_->preRead(flags, context); }
    void preWrite(std::uint32_t flags, void* context) { concept_->preWrite(flags, context); }
    std::string describe() const { return concept_->describe(); }

    // Null when the entry holds another type.
    template <typename T>
    T* get() {
        auto* model = dynamic_cast<Model<T>*>(concept_.get());
        return model ? &model->resource : nullptr;
    }
    template <typename T>
    const typename T::Desc* getDescriptor() const {
        auto* model = dynamic_cast<const Model<T>*>(concept_.get());
        return model ? &model->descriptor : nullptr;
    }

    PassNode* firstUser = nullptr; // the first pass alive after culling that uses it
    PassNode* lastUser = nullptr;  // the last one; transients go back to the pool after it

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void create(void* allocator) = 0;
        virtual void destroy(void* allocator) = 0;
        virtual void preRead(std::uint32_t flags, void* context) = 0;
        virtual void preWrite(std::uint32_t flags, void* context) = 0;
        virtual std::string describe() const = 0;
    };
    template <typename T>
    struct Model final : Concept {
        Model(const typename T::Desc& d, T&& r) : descriptor(d), resource(std::move(r)) {}
        void create(void* allocator) override { resource.create(descriptor, allocator); }
        void destroy(void* allocator) override { resource.destroy(descriptor, allocator); }
        void preRead(std::uint32_t flags, void* context) override { resource.preRead(descriptor, flags, context); }
        void preWrite(std::uint32_t flags, void* context) override { resource.preWrite(descriptor, flags, context); }
        std::string describe() const override { return T::toString(descriptor); }

        typename T::Desc descriptor;
        T resource;
    };

    std::uint32_t id_;
    bool imported_;
    bool created_ = false;
    std::uint32_t version_ = 1;
    std::unique_ptr<Concept> concept_;
};

} // namespace ilx
