/*
 * Exercises the frame graph with mock resources and an allocator that write creates, destroys,
 * pre-read and pre-write hooks as strings into the same event log that the passes write their
 * executions to. The tests then compare that log with the expected order. Each pass is declared
 * with addCallbackPass. Its setup lambda declares resource use through the Builder, and its
 * execute lambda runs later. A test must call compile before execute, as run does. The
 * editor-frame cases build the editor's pass set through declareEditorFrame with feature options
 * and check which passes were culled. The last case covers the blackboard's records, which are
 * keyed by type.
 */
#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "tests/engine/renderer/EditorFrameShape.h"
#include "tests/engine/renderer/MockFrameGraphResource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ilx {
namespace {

using test::MockAllocator;
using test::MockEventLog;
using test::MockResource;
using Builder = FrameGraph::Builder;

// Pass data for passes that carry nothing of their own; every pass in this file is declared with
// it.
struct Empty {};

// A pass that logs its execution into the context's event log.
auto logExec(const std::string& name) {
    // The name is captured by value, so the lambda stays valid after the caller's string is gone.
    // The context pointer is whatever execute was given, which in these tests is always the event
    // log.
    return [name](const Empty&, FrameGraphPassResources&, void* context) {
        static_cast<MockEventLog*>(context)->events.push_back("exec " + name);
    };
}

// The allocator writes into the same log as the passes, so resource creation and destruction land
// in one ordered list alongside pass execution.
class FrameGraphTest : public ::testing::Test {
protected:
    // compile has to run before execute. The log is passed as the pass context, and the allocator
    // supplies the transient resources.
    void run() {
        graph.compile();
        graph.execute(&log, &allocator);
    }

    FrameGraph graph;
    MockEventLog log;
    // Declared after log, so log is already constructed when its address is handed over here.
    MockAllocator allocator{&log};
};

// A writes a and B reads it and writes b, but nothing reads b and neither pass has a side effect,
// so the whole chain is culled. Only Present, marked by setSideEffect, runs.
TEST_F(FrameGraphTest, UnreadChainIsCulledAndSideEffectPassKept) {
    FrameGraphResource a = -1;
    graph.addCallbackPass<Empty>("A", [&](Builder& b, Empty&) { a = b.write(b.create<MockResource>("a", {"a"})); },
                                 logExec("A"));
    graph.addCallbackPass<Empty>("B", [&](Builder& b, Empty&) {
        b.read(a);
        b.write(b.create<MockResource>("b", {"b"}));
    }, logExec("B"));
    graph.addCallbackPass<Empty>("Present", [&](Builder& b, Empty&) { b.setSideEffect(); }, logExec("Present"));
    run();
    EXPECT_FALSE(log.has("exec A"));
    EXPECT_FALSE(log.has("exec B"));
    EXPECT_TRUE(log.has("exec Present"));
    // created counts every allocation in the run, so zero shows the culled passes' resources were
    // never made.
    EXPECT_EQ(allocator.created, 0);
}

// Present reads b, which keeps B; B reads a, which keeps A. Each transient is created just before
// the first running pass that uses it and destroyed right after its last reader.
TEST_F(FrameGraphTest, ProducersOfWhatASideEffectPassReadsRunWithJustInTimeLifetimes) {
    FrameGraphResource a = -1, b = -1;
    graph.addCallbackPass<Empty>("A", [&](Builder& builder, Empty&) {
        a = builder.write(builder.create<MockResource>("a", {"a"}));
    }, logExec("A"));
    graph.addCallbackPass<Empty>("B", [&](Builder& builder, Empty&) {
        // The second argument is a flag word handed to the resource's pre-read hook, which logs it
        // as preRead a 3 just before B executes.
        builder.read(a, 3);
        b = builder.write(builder.create<MockResource>("b", {"b"}));
    }, logExec("B"));
    graph.addCallbackPass<Empty>("Present", [&](Builder& builder, Empty&) {
        builder.read(b, 5);
        builder.setSideEffect();
    }, logExec("Present"));
    run();
    // The order traced: a is created before A. b is created before B, then a's pre-read fires with
    // 3. a is destroyed after B, its last reader, and before Present's preRead b 5. b is destroyed
    // after Present.
    const std::vector<std::string> expected = {
        "create a", "exec A", "create b", "preRead a 3", "exec B", "destroy a", "preRead b 5", "exec Present",
        "destroy b"};
    EXPECT_EQ(log.events, expected);
    // live counts resources still allocated, so zero means every create was matched by a destroy.
    EXPECT_EQ(allocator.live, 0);
}

// Each write of a handle returns a new handle to the next version of the same resource. v1, v2 and
// v3 are versions 1, 2 and 3 of x.
TEST_F(FrameGraphTest, WritesMakeOrderedVersionsOfOneResource) {
    FrameGraphResource v1 = -1, v2 = -1, v3 = -1;
    graph.addCallbackPass<Empty>("Make", [&](Builder& b, Empty&) { v1 = b.write(b.create<MockResource>("x", {"x"})); },
                                 logExec("Make"));
    graph.addCallbackPass<Empty>("First", [&](Builder& b, Empty&) { v2 = b.write(v1); }, logExec("First"));
    graph.addCallbackPass<Empty>("Second", [&](Builder& b, Empty&) { v3 = b.write(v2, 7); }, logExec("Second"));
    graph.addCallbackPass<Empty>("Use", [&](Builder& b, Empty&) {
        b.read(v3);
        b.setSideEffect();
    }, logExec("Use"));
    EXPECT_EQ(graph.resourceNode(v1).version(), 1u);
    EXPECT_EQ(graph.resourceNode(v2).version(), 2u);
    EXPECT_EQ(graph.resourceNode(v3).version(), 3u);
    EXPECT_EQ(graph.resourceNode(v3).name(), "x");
    // Once a version has been written again, its older handle is no longer valid.
    EXPECT_FALSE(graph.isValid(v1));
    EXPECT_TRUE(graph.isValid(v3));
    run();
    // The whole version chain gets one create and one destroy. Only the write with flag word 7
    // logs a preWrite; the flagless writes in Make and First log none.
    const std::vector<std::string> expected = {"create x", "exec Make",   "exec First", "preWrite x 7",
                                               "exec Second", "exec Use", "destroy x"};
    EXPECT_EQ(log.events, expected);
}

// An import that no pass touches is never created or destroyed by the allocator and does not stop
// compile or execute; only Present runs.
TEST_F(FrameGraphTest, UnreadImportIsSafeAndNeverCreatedOrDestroyed) {
    const FrameGraphResource imported = graph.import<MockResource>("Sky", {"Sky"}, MockResource{42});
    (void)imported;
    graph.addCallbackPass<Empty>("Present", [&](Builder& b, Empty&) { b.setSideEffect(); }, logExec("Present"));
    run();
    const std::vector<std::string> expected = {"exec Present"};
    EXPECT_EQ(log.events, expected);
}

// Final writes the imported back buffer without setSideEffect, yet it still runs. seenHandle
// becomes 7, the value the import was given, and the allocator makes nothing.
TEST_F(FrameGraphTest, WritingAnImportKeepsThePassAndTheImportIsNotPooled) {
    const FrameGraphResource backBuffer = graph.import<MockResource>("BackBuffer", {"BackBuffer"}, MockResource{7});
    int seenHandle = 0;
    graph.addCallbackPass<Empty>("Final", [&](Builder& b, Empty&) { b.write(backBuffer); },
                                 [&](const Empty&, FrameGraphPassResources& resources, void*) {
                                     // get returns the object behind a declared handle, here the
                                     // MockResource{7} passed to import.
                                     seenHandle = resources.get<MockResource>(backBuffer).handle;
                                 });
    run();
    EXPECT_EQ(seenHandle, 7);
    EXPECT_EQ(allocator.created, 0);
}

TEST_F(FrameGraphTest, TransientCreatedByACulledPassExistsBeforeItsFirstLiveUser) {
    // "Declare" only creates the resource (no write), so it is culled; "Fill" is the first
    // pass that runs with it.
    FrameGraphResource x = -1;
    graph.addCallbackPass<Empty>("Declare", [&](Builder& b, Empty&) { x = b.create<MockResource>("x", {"x"}); },
                                 logExec("Declare"));
    graph.addCallbackPass<Empty>("Fill", [&](Builder& b, Empty&) {
        b.write(x);
        b.setSideEffect();
    }, logExec("Fill"));
    run();
    // x is created right before Fill and destroyed right after it, and Declare never logs an exec.
    const std::vector<std::string> expected = {"create x", "exec Fill", "destroy x"};
    EXPECT_EQ(log.events, expected);
}

// Passing frameGraphFlagsIgnored as a read's flag word calls no pre-read hook, so no logged event
// may start with pre.
TEST_F(FrameGraphTest, AllOnesFlagWordCallsNoHook) {
    FrameGraphResource a = -1;
    graph.addCallbackPass<Empty>("A", [&](Builder& b, Empty&) { a = b.write(b.create<MockResource>("a", {"a"})); },
                                 logExec("A"));
    graph.addCallbackPass<Empty>("B", [&](Builder& b, Empty&) {
        b.read(a, frameGraphFlagsIgnored);
        b.setSideEffect();
    }, logExec("B"));
    run();
    for (const std::string& event : log.events) {
        // rfind at position 0 tests for the prefix; npos means the event does not start with pre.
        EXPECT_EQ(event.rfind("pre", 0), std::string::npos) << event;
    }
}

// Boom throws from its execute lambda after a and b exist. The exception still reaches the caller,
// and both transients are returned: created is 2 and live is 0.
TEST_F(FrameGraphTest, ThrowingPassReturnsItsTransients) {
    FrameGraphResource a = -1;
    graph.addCallbackPass<Empty>("A", [&](Builder& b, Empty&) { a = b.write(b.create<MockResource>("a", {"a"})); },
                                 logExec("A"));
    graph.addCallbackPass<Empty>("Boom", [&](Builder& b, Empty&) {
        b.read(a);
        b.write(b.create<MockResource>("b", {"b"}));
        b.setSideEffect();
    }, [](const Empty&, FrameGraphPassResources&, void*) { throw std::runtime_error("pass failed"); });
    graph.compile();
    EXPECT_THROW(graph.execute(&log, &allocator), std::runtime_error);
    EXPECT_EQ(allocator.created, 2);
    EXPECT_EQ(allocator.live, 0);
}

// B declares only a read of a, so fetching other through its resources throws logic_error even
// though other exists. C reads other, which keeps A's second output live.
TEST_F(FrameGraphTest, UndeclaredOrMistypedAccessIsRefused) {
    FrameGraphResource a = -1, other = -1;
    graph.addCallbackPass<Empty>("A", [&](Builder& b, Empty&) {
        a = b.write(b.create<MockResource>("a", {"a"}));
        other = b.write(b.create<MockResource>("other", {"other"}));
    }, logExec("A"));
    bool undeclaredRefused = false;
    graph.addCallbackPass<Empty>("B", [&](Builder& b, Empty&) {
        b.read(a);
        b.setSideEffect();
    }, [&](const Empty&, FrameGraphPassResources& resources, void*) {
        try {
            // other is live in this frame but was not declared by B, so get refuses it.
            resources.get<MockResource>(other);
        } catch (const std::logic_error&) {
            undeclaredRefused = true;
        }
    });
    graph.addCallbackPass<Empty>("C", [&](Builder& b, Empty&) {
        b.read(other);
        b.setSideEffect();
    }, logExec("C"));
    run();
    EXPECT_TRUE(undeclaredRefused);
    // getDescriptor returns the descriptor given at create, whose name is a.
    EXPECT_EQ(graph.getDescriptor<MockResource>(a).name, "a");
}

// Passes of the editor's frame with only Shadows, IBL, SSAO, Bloom and FXAA on.
TEST(FrameGraphEditorFrame, DisabledFeaturesAreCulledAndNeverExecuted) {
    FrameGraph graph;
    MockEventLog log;
    MockAllocator allocator;
    test::EditorFrameOptions options;
    options.debugDraw = false;
    options.sky = false;
    test::declareEditorFrame(graph, options);
    graph.compile();
    graph.execute(&log, &allocator);
    // These passes belong to features that are switched off, so none may appear in the log. The
    // kept list spans shadows, G-buffer, SSAO, the bloom chain and the final steps.
    for (const char* culled : {"exec Reflections", "exec Vignette", "exec DebugVPL", "exec VisualizeCascades"}) {
        EXPECT_FALSE(log.has(culled)) << culled;
    }
    for (const char* kept : {"exec CSM #0", "exec GBuffer Pass", "exec SSAO", "exec Downsample", "exec Bloom",
                             "exec FXAA", "exec FinalComposition"}) {
        EXPECT_TRUE(log.has(kept)) << kept;
    }
    // Zero once execute returns: every transient made for the editor frame was released.
    EXPECT_EQ(allocator.live, 0);
}

TEST(FrameGraphEditorFrame, BrightColorOutputKeepsTheChainWithoutBloom) {
    // Output modes taken as they stand. With bloom off, mode 8 still keeps the downsample and
    // upsample chain, while mode 14 keeps tone mapping instead.
    for (int outputMode : {8, 14}) {
        FrameGraph graph;
        MockEventLog log;
        MockAllocator allocator;
        test::EditorFrameOptions options;
        options.bloom = false;
        options.outputMode = outputMode;
        test::declareEditorFrame(graph, options);
        graph.compile();
        graph.execute(&log, &allocator);
        EXPECT_EQ(log.has("exec Downsample"), outputMode == 8) << outputMode;
        EXPECT_EQ(log.has("exec Upsample"), outputMode == 8) << outputMode;
        // Output mode 8 shows the bright colour, so nothing after tone mapping is needed.
        EXPECT_EQ(log.has("exec Tonemapping"), outputMode == 14) << outputMode;
    }
}

// With no shadow light, cascades and radiance injection are culled even though global illumination
// is requested, while deferred lighting still runs.
TEST(FrameGraphEditorFrame, WithoutShadowLightNoCascadesAndNoGlobalIllumination) {
    FrameGraph graph;
    MockEventLog log;
    MockAllocator allocator;
    test::EditorFrameOptions options;
    options.shadowLight = false;
    options.globalIllumination = true;
    test::declareEditorFrame(graph, options);
    graph.compile();
    graph.execute(&log, &allocator);
    EXPECT_FALSE(log.has("exec CSM #0"));
    EXPECT_FALSE(log.has("exec RadianceInjection"));
    EXPECT_TRUE(log.has("exec DeferredLighting Pass"));
}

// Two distinct record types, so the type-keyed blackboard can hold one of each.
struct RecordA {
    int value = 0;
};
struct RecordB {
    // Starts as the invalid handle until a pass stores a real one.
    FrameGraphResource id = invalidFrameGraphResource;
};

// get on a type that was never added throws out_of_range, and the test pins what() to the exact
// text shown.
TEST(FrameGraphBlackboard, MissingRecordThrowsTheFixedText) {
    FrameGraphBlackboard blackboard;
    // add returns a reference to the stored record, so assigning through it changes what get
    // returns later.
    blackboard.add<RecordA>().value = 5;
    EXPECT_TRUE(blackboard.has<RecordA>());
    EXPECT_FALSE(blackboard.has<RecordB>());
    EXPECT_EQ(blackboard.get<RecordA>().value, 5);
    try {
        (void)blackboard.get<RecordB>();
        FAIL() << "no throw";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
    }
    // add() replaces with a fresh record.
    EXPECT_EQ(blackboard.add<RecordA>().value, 0);
}

} // namespace
} // namespace ilx
