#include "engine/src/renderer/Fnv1a.h"
#include "engine/src/renderer/TransientPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ilx {
namespace {

struct Desc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Desc&) const = default;
};
// Every descriptor in one bucket: the pool must still tell them apart by the whole key.
struct CollidingHash {
    std::size_t operator()(const Desc&) const { return 7; }
};

class TransientPoolTest : public ::testing::Test {
protected:
    using Pool = TransientPool<int, Desc, CollidingHash>;
    Pool::Callbacks callbacks() {
        return {[this](const Desc&) {
                    ++createdCount;
                    return nextHandle++;
                },
                [this](int& handle, const Desc&) { destroyed.push_back(handle); },
                [](const Desc& d) { return std::uint64_t{d.width} * d.height * 4; }};
    }

    int nextHandle = 1;
    int createdCount = 0;
    std::vector<int> destroyed;
};

TEST_F(TransientPoolTest, SameDescriptorIsReusedAndCollidingHashesStayApart) {
    Pool pool(callbacks());
    const int a = pool.acquire({64, 64});
    pool.release({64, 64}, int(a));
    const int b = pool.acquire({32, 128}); // same hash, same bytes, other descriptor
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.acquire({64, 64}), a);
    EXPECT_EQ(createdCount, 2);
    pool.release({32, 128}, int(b));
    pool.release({64, 64}, int(a));
}

TEST_F(TransientPoolTest, IdleEntriesDieAfterOneSecond) {
    Pool pool(callbacks());
    const int a = pool.acquire({8, 8});
    pool.release({8, 8}, int(a));
    pool.update(0.5f);
    EXPECT_TRUE(destroyed.empty());
    // Taken again and released: its idle time starts over.
    EXPECT_EQ(pool.acquire({8, 8}), a);
    pool.release({8, 8}, int(a));
    pool.update(0.6f);
    EXPECT_TRUE(destroyed.empty());
    pool.acquire({8, 8}); // the frame keeps using that size...
    pool.release({8, 8}, int(a));
    pool.update(0.9f);
    EXPECT_TRUE(destroyed.empty());
    pool.update(0.1f); // ...and then stops: one second idle
    EXPECT_EQ(destroyed, std::vector<int>{a});
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(pool.idleBytes(), 0u);
}

TEST_F(TransientPoolTest, ResizingEveryFrameFreesLongestIdleBeyondTwiceTheFrameBytes) {
    Pool pool(callbacks());
    // Each frame uses one 100x100 target, one wider every frame, as while dragging a window.
    std::vector<int> handles;
    for (std::uint32_t frame = 0; frame < 5; ++frame) {
        const Desc desc{100 + frame, 100};
        const int h = pool.acquire(desc);
        handles.push_back(h);
        pool.release(desc, int(h));
        pool.update(0.016f);
        // Never more than twice one frame's bytes is kept idle.
        EXPECT_LE(pool.idleBytes(), 2ull * desc.width * desc.height * 4);
    }
    // The oldest ones went first.
    ASSERT_GE(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0], handles[0]);
    EXPECT_EQ(destroyed[1], handles[1]);
    EXPECT_EQ(pool.freeCount() + destroyed.size(), handles.size());
}

TEST_F(TransientPoolTest, ClearDestroysEverythingFree) {
    {
        Pool pool(callbacks());
        pool.release({1, 1}, pool.acquire({1, 1}));
        pool.release({2, 2}, pool.acquire({2, 2}));
    }
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST(Fnv1a, KnownVectorsAndFieldOrder) {
    // Published FNV-1a 64 values.
    EXPECT_EQ(Fnv1a{}.value(), 0xcbf29ce484222325ull);
    Fnv1a a;
    a.add(static_cast<unsigned char>('a'));
    EXPECT_EQ(a.value(), 0xaf63dc4c8601ec8cull);
    Fnv1a foobar;
    for (char c : std::string_view("foobar")) {
        foobar.add(c);
    }
    EXPECT_EQ(foobar.value(), 0x85944171f73967e8ull);
    EXPECT_NE(Fnv1a{}.add(1u).add(2u).value(), Fnv1a{}.add(2u).add(1u).value());
    EXPECT_NE(Fnv1a{}.add(std::string_view("ab")).add(std::string_view("c")).value(),
              Fnv1a{}.add(std::string_view("a")).add(std::string_view("bc")).value());
}

} // namespace
} // namespace ilx
