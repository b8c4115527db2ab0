#pragma once
// One freed block kept for the next allocation of the same size. A record that is made and let
// go once per poll (a shared answer of about a kilobyte, above the allocator's small-block cache)
// would otherwise take the allocator's slow path both ways every time.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace base {

class SpareBlock {
public:
    SpareBlock() = default;
    SpareBlock(const SpareBlock&) = delete;
    SpareBlock& operator=(const SpareBlock&) = delete;
    ~SpareBlock() { release(block_.exchange(nullptr)); }

    // The kept block when it has `bytes`, else a new one.
    void* take(std::size_t bytes, std::size_t align) {
        if (void* kept = block_.exchange(nullptr)) {
            const Header header = header_of(kept);
            if (header.bytes == bytes && header.align == align) return kept;
            release(kept);
        }
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
        return ::operator new(bytes, std::align_val_t(align));
    }
    // Kept when no other block is (its size is written into it), else freed.
    void give(void* block, std::size_t bytes, std::size_t align) {
        if (bytes < sizeof(Header)) {
            free_block(block, bytes, align);
            return;
        }
        const Header header{bytes, align};
        std::memcpy(block, &header, sizeof header);
        void* expected = nullptr;
        if (!block_.compare_exchange_strong(expected, block)) release(block);
    }

private:
    // What a kept block says of itself, in its first bytes.
    struct Header {
        std::size_t bytes;
        std::size_t align;
    };
    static Header header_of(void* block) {
        Header header;
        std::memcpy(&header, block, sizeof header);
        return header;
    }
    static void free_block(void* block, std::size_t bytes, std::size_t align) {
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(block, bytes);
        } else {
            ::operator delete(block, bytes, std::align_val_t(align));
        }
    }
    static void release(void* block) {
        if (!block) return;
        const Header header = header_of(block);
        free_block(block, header.bytes, header.align);
    }

    std::atomic<void*> block_{nullptr};
};

// An allocator over a shared SpareBlock, for std::allocate_shared: the block outlives whoever
// made it for as long as a record made with it is alive.
template <class T>
class SpareBlockAllocator {
public:
    using value_type = T;

    explicit SpareBlockAllocator(std::shared_ptr<SpareBlock> spare) : spare_(std::move(spare)) {}
    template <class U>
    SpareBlockAllocator(const SpareBlockAllocator<U>& other) : spare_(other.spare()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(spare_->take(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t n) { spare_->give(p, n * sizeof(T), alignof(T)); }

    const std::shared_ptr<SpareBlock>& spare() const { return spare_; }
    template <class U>
    bool operator==(const SpareBlockAllocator<U>& other) const {
        return spare_ == other.spare();
    }

private:
    std::shared_ptr<SpareBlock> spare_;
};

}  // namespace base
