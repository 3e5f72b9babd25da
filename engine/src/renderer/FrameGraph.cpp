/*
 * Holds the frame graph's bookkeeping. Passes declare through Builder what they create, read and
 * write, and each write of a resource the pass did not create adds a new versioned ResourceNode
 * over the same ResourceEntry. compile() counts references, culls passes whose outputs are never
 * read unless they have a side effect, and records for every entry the first and last surviving
 * pass that touches it. execute() relies on that record: it runs the surviving passes in
 * declaration order, creates each transient entry just before its first user and destroys it after
 * its last. On any exception it destroys every live transient before rethrowing.
 */
#include "engine/src/renderer/FrameGraph.h"

#include <algorithm>
#include <string>

namespace ilx {

namespace {

bool containsId(const std::vector<AccessDeclaration>& accesses, FrameGraphResource id) {
    return std::any_of(accesses.begin(), accesses.end(), [id](const AccessDeclaration& a) { return a.id == id; });
}

} // namespace

bool PassNode::creates(FrameGraphResource id) const {
    return std::find(creates_.begin(), creates_.end(), id) != creates_.end();
}

bool PassNode::reads(FrameGraphResource id) const {
    return containsId(reads_, id);
}

bool PassNode::writes(FrameGraphResource id) const {
    return containsId(writes_, id);
}

FrameGraphResource FrameGraph::createResourceNode(std::string_view name, std::uint32_t entryIndex,
                                                  std::uint32_t version) {
    // A resource id is its index in resourceNodes_; nodes are only appended, so ids stay stable.
    const auto id = static_cast<std::uint32_t>(resourceNodes_.size());
    resourceNodes_.emplace_back(std::string(name), id, entryIndex, version);
    return static_cast<FrameGraphResource>(id);
}

FrameGraphResource FrameGraph::cloneResource(FrameGraphResource id) {
    const ResourceNode& source = resourceNodes_.at(static_cast<std::size_t>(id));
    const std::uint32_t entryIndex = source.entryIndex();
    // Copied before createResourceNode, whose emplace_back may reallocate resourceNodes_ and leave
    // source dangling.
    std::string name = source.name();
    const std::uint32_t version = resourceEntries_[entryIndex].nextVersion();
    return createResourceNode(name, entryIndex, version);
}

bool FrameGraph::isValid(FrameGraphResource id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= resourceNodes_.size()) {
        return false;
    }
    const ResourceNode& node = resourceNodes_[static_cast<std::size_t>(id)];
    return node.version() == resourceEntries_[node.entryIndex()].version();
}

const ResourceEntry& FrameGraph::entryOf(FrameGraphResource id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= resourceNodes_.size()) {
        throw std::out_of_range("FrameGraph: no resource with id " + std::to_string(id));
    }
    return resourceEntries_[resourceNodes_[static_cast<std::size_t>(id)].entryIndex()];
}

ResourceEntry& FrameGraph::entryOf(FrameGraphResource id) {
    return const_cast<ResourceEntry&>(std::as_const(*this).entryOf(id));
}

FrameGraphResource FrameGraph::Builder::read(FrameGraphResource id, std::uint32_t flags) {
    if (id < 0 || static_cast<std::size_t>(id) >= frameGraph_.resourceNodes_.size()) {
        throw std::out_of_range("FrameGraph::Builder::read(): no resource with id " + std::to_string(id) +
                                " in pass \"" + passNode_.name() + "\"");
    }
    // Reading its own output would make the pass depend on itself. A repeated read is kept once,
    // with the flags of the first.
    if (passNode_.creates(id) || passNode_.writes(id)) {
        throw std::logic_error("FrameGraph::Builder::read(): pass \"" + passNode_.name() +
                               "\" reads a resource it creates or writes");
    }
    if (!passNode_.reads(id)) {
        passNode_.reads_.push_back({id, flags});
    }
    return id;
}

FrameGraphResource FrameGraph::Builder::write(FrameGraphResource id, std::uint32_t flags) {
    if (id < 0 || static_cast<std::size_t>(id) >= frameGraph_.resourceNodes_.size()) {
        throw std::out_of_range("FrameGraph::Builder::write(): no resource with id " + std::to_string(id) +
                                " in pass \"" + passNode_.name() + "\"");
    }
    // Writing an imported resource marks the pass as having a side effect, so culling keeps it
    // even when no pass reads the result.
    if (frameGraph_.entryOf(id).isImported()) {
        setSideEffect();
    }
    // A resource made by this pass is written in place, without a new version.
    if (passNode_.creates(id)) {
        if (!passNode_.writes(id)) {
            passNode_.writes_.push_back({id, flags});
        }
        return id;
    }
    // Writing a version this pass did not make: it depends on that version, and what it
    // produces is the next one.
    if (!passNode_.reads(id)) {
        passNode_.reads_.push_back({id, frameGraphFlagsIgnored});
    }
    // The read above carries frameGraphFlagsIgnored, so execute does no binding for it; the
    // returned id is the new version, which later passes must use instead of id.
    const FrameGraphResource written = frameGraph_.cloneResource(id);
    passNode_.writes_.push_back({written, flags});
    return written;
}

// Throws when a pass callback asks for a resource it never declared in setup.
void FrameGraphPassResources::checkDeclared(FrameGraphResource id) const {
    if (!passNode_.creates(id) && !passNode_.reads(id) && !passNode_.writes(id)) {
        throw std::logic_error("FrameGraphPassResources::get(): pass \"" + passNode_.name() +
                               "\" did not declare resource " + std::to_string(id));
    }
}

void FrameGraph::compile() {
    for (PassNode& pass : passNodes_) {
        // A pass's count starts at the number of versions it writes, and each read adds one to the
        // read node's count; a created resource counts only once it is written.
        pass.refCount = static_cast<std::int32_t>(pass.writes_.size());
        for (const AccessDeclaration& read : pass.reads_) {
            ++resourceNodes_[static_cast<std::size_t>(read.id)].refCount;
        }
        for (FrameGraphResource id : pass.creates_) {
            resourceNodes_[static_cast<std::size_t>(id)].producer_ = &pass;
        }
        for (const AccessDeclaration& write : pass.writes_) {
            resourceNodes_[static_cast<std::size_t>(write.id)].producer_ = &pass;
        }
    }

    // Cull: a version nobody reads takes its producer's count down; a producer left at zero
    // (and without side effect) stops reading its inputs, and so on up the chain.
    std::vector<ResourceNode*> unreferenced;
    unreferenced.reserve(resourceNodes_.size());
    for (ResourceNode& node : resourceNodes_) {
        if (node.refCount == 0) {
            unreferenced.push_back(&node);
        }
    }
    // Example: A writes T, B reads T and writes U, and nobody reads U. U starts at 0, so B drops
    // from 1 to 0, T from 1 to 0, and A, if T was its only write, to 0: both passes are culled.
    while (!unreferenced.empty()) {
        ResourceNode* node = unreferenced.back();
        unreferenced.pop_back();
        PassNode* producer = node->producer_;
        // Imports have no producer; a side-effect pass is never culled.
        if (!producer || producer->hasSideEffect()) {
            continue;
        }
        // Only when the producer's last output goes unread do its inputs lose a reference, which
        // may cascade further up.
        if (--producer->refCount == 0) {
            for (const AccessDeclaration& read : producer->reads_) {
                ResourceNode& input = resourceNodes_[static_cast<std::size_t>(read.id)];
                if (--input.refCount == 0) {
                    unreferenced.push_back(&input);
                }
            }
        }
    }

    // Cleared so a repeated compile starts fresh.
    for (ResourceEntry& entry : resourceEntries_) {
        entry.firstUser = nullptr;
        entry.lastUser = nullptr;
    }
    // Passes are visited in declaration order, so firstUser and lastUser end as the earliest and
    // latest surviving passes touching any version of the entry; last_ tracks the same per
    // version.
    auto use = [this](FrameGraphResource id, PassNode& pass) {
        ResourceNode& node = resourceNodes_[static_cast<std::size_t>(id)];
        node.last_ = &pass;
        ResourceEntry& entry = resourceEntries_[node.entryIndex()];
        if (!entry.firstUser) {
            entry.firstUser = &pass;
        }
        entry.lastUser = &pass;
    };
    for (PassNode& pass : passNodes_) {
        if (!pass.canExecute()) {
            continue;
        }
        for (FrameGraphResource id : pass.creates_) {
            use(id, pass);
        }
        for (const AccessDeclaration& read : pass.reads_) {
            use(read.id, pass);
        }
        for (const AccessDeclaration& write : pass.writes_) {
            use(write.id, pass);
        }
    }
}

void FrameGraph::execute(void* context, void* allocator) {
    try {
        for (PassNode& pass : passNodes_) {
            if (!pass.canExecute()) {
                continue;
            }
            // Each entry is checked against every pass; isCreated keeps a transient from being
            // created twice.
            for (ResourceEntry& entry : resourceEntries_) {
                if (entry.isTransient() && entry.firstUser == &pass && !entry.isCreated()) {
                    entry.create(allocator);
                }
            }
            for (const AccessDeclaration& read : pass.reads_) {
                // Skips the implicit reads that write() records for the version it replaces.
                if (read.flags != frameGraphFlagsIgnored) {
                    entryOf(read.id).preRead(read.flags, context);
                }
            }
            for (const AccessDeclaration& write : pass.writes_) {
                if (write.flags != frameGraphFlagsIgnored) {
                    entryOf(write.id).preWrite(write.flags, context);
                }
            }
            FrameGraphPassResources resources(*this, pass);
            // The observer sees each surviving pass twice: with false before it runs and true
            // after.
            if (passObserver_) {
                passObserver_(pass, false);
            }
            pass.pass_->execute(resources, context);
            if (passObserver_) {
                passObserver_(pass, true);
            }
            // A transient used by a single pass is created and destroyed around that one pass.
            for (ResourceEntry& entry : resourceEntries_) {
                if (entry.isTransient() && entry.lastUser == &pass && entry.isCreated()) {
                    entry.destroy(allocator);
                }
            }
        }
    } catch (...) {
        // Imported entries are left alone; every transient still alive, from any pass, is
        // destroyed so an exception does not leave it allocated.
        for (ResourceEntry& entry : resourceEntries_) {
            if (entry.isTransient() && entry.isCreated()) {
                entry.destroy(allocator);
            }
        }
        throw;
    }
}

} // namespace ilx
