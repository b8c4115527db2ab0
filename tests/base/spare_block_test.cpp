// The kept block: one block of a size is handed out again, others are new, and records made in
// it through allocate_shared hold their values.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/spare_block.hpp"

namespace {

TEST(SpareBlock, ABlockGivenBackIsTakenAgainOnlyForItsSize) {
    base::SpareBlock spare;
    void* first = spare.take(1064, alignof(std::max_align_t));
    spare.give(first, 1064, alignof(std::max_align_t));
    EXPECT_EQ(spare.take(1064, alignof(std::max_align_t)), first);  // the same block again

    // Another size finds the kept block unfit: it is freed and a new one made.
    spare.give(first, 1064, alignof(std::max_align_t));
    void* other = spare.take(512, alignof(std::max_align_t));
    ASSERT_NE(other, nullptr);
    std::memset(other, 0xAB, 512);  // all of it is the caller's
    spare.give(other, 512, alignof(std::max_align_t));

    // Only one is kept: a second one given back is freed (the sanitizers see no leak either way).
    void* a = spare.take(64, 8);
    void* b = spare.take(64, 8);
    EXPECT_NE(a, b);
    spare.give(a, 64, 8);
    spare.give(b, 64, 8);
    EXPECT_EQ(spare.take(64, 8), a);
    spare.give(a, 64, 8);
}

TEST(SpareBlock, RecordsMadeInTheKeptBlockOutliveTheirMaker) {
    struct Record {
        std::array<std::uint64_t, 100> numbers{};
        std::string text;
    };
    std::shared_ptr<const Record> kept;
    const Record* first_at = nullptr;
    {
        auto spare = std::make_shared<base::SpareBlock>();
        const base::SpareBlockAllocator<Record> allocator(spare);
        auto first = std::allocate_shared<const Record>(allocator, Record{{1, 2, 3}, "a text longer than the short-string room"});
        first_at = first.get();
        first.reset();  // its block is kept ...
        kept = std::allocate_shared<const Record>(allocator, Record{{4, 5, 6}, "and another one, also on the heap"});
        EXPECT_EQ(kept.get(), first_at);  // ... and the next record is made in it
    }
    // The maker and its spare handle are gone; the record still holds its own allocator.
    EXPECT_EQ(kept->numbers[1], 5u);
    EXPECT_EQ(kept->text, "and another one, also on the heap");
    kept.reset();
}

}  // namespace
