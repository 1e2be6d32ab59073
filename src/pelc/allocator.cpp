// pelc's own `operator new`: small blocks are kept on free lists by size, one set of lists per
// thread, and never handed back to malloc.
//
// A build makes and drops trees of small nodes, names and lines of output by the hundred thousand:
// a module's whole tree is freed at once, and the next module's made. malloc keeps only a few freed
// blocks of each size at hand and sorts the rest into its bins, to be merged and split again; here
// a freed block waits on the list of its size until the next block of that size is asked for.
//
// Not under AddressSanitizer, which must see every block to find misuses of them.
#if !defined(__SANITIZE_ADDRESS__)

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Every block starts with a header that gives its size class, so that a delete without a size
// finds its list; it keeps the payload at the alignment that `operator new` promises.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kGranule = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// Blocks above this size go to malloc; class 0 marks them.
constexpr std::size_t kLargestSmall = 1024;
constexpr std::size_t kClasses = kLargestSmall / kGranule + 1;
// Small blocks are cut from chunks of this size.
constexpr std::size_t kChunk = std::size_t{1} << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    FreeBlock* free[kClasses] = {};
    char* next = nullptr;
    char* end = nullptr;
};

// Constant-initialized: no guard on the thread's first use.
thread_local Pool pool;

std::size_t size_class(std::size_t size) { return size == 0 ? 1 : (size + kGranule - 1) / kGranule; }

void* with_header(void* block, std::size_t cls) {
    *static_cast<std::size_t*>(block) = cls;
    return static_cast<char*>(block) + kHeader;
}

void* allocate(std::size_t size) {
    if (size > kLargestSmall) {
        void* block = std::malloc(size + kHeader);
        if (!block) throw std::bad_alloc();
        return with_header(block, 0);
    }
    std::size_t cls = size_class(size);
    if (FreeBlock* block = pool.free[cls]) {
        pool.free[cls] = block->next;
        return with_header(block, cls);
    }
    std::size_t bytes = kHeader + cls * kGranule;
    if (static_cast<std::size_t>(pool.end - pool.next) < bytes) {
        // The rest of the old chunk is left unused: less than one block of the largest class.
        pool.next = static_cast<char*>(std::malloc(kChunk));
        if (!pool.next) throw std::bad_alloc();
        pool.end = pool.next + kChunk;
    }
    void* block = pool.next;
    pool.next += bytes;
    return with_header(block, cls);
}

void release(void* payload) noexcept {
    if (!payload) return;
    void* block = static_cast<char*>(payload) - kHeader;
    std::size_t cls = *static_cast<std::size_t*>(block);
    if (cls == 0) {
        std::free(block);
        return;
    }
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = pool.free[cls];
    pool.free[cls] = free_block;
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* payload) noexcept { release(payload); }
void operator delete[](void* payload) noexcept { release(payload); }
void operator delete(void* payload, std::size_t) noexcept { release(payload); }
void operator delete[](void* payload, std::size_t) noexcept { release(payload); }
void operator delete(void* payload, const std::nothrow_t&) noexcept { release(payload); }
void operator delete[](void* payload, const std::nothrow_t&) noexcept { release(payload); }

#endif
