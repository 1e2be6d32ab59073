// pelc's own `operator new`: small blocks are kept on free lists by size, one set of lists per
// thread, and never handed back to malloc.
//
// A build makes and drops trees of small nodes, names and lines of output by the hundred thousand:
// a module's whole tree is freed at once, and the next module's made. malloc keeps only a few freed
// blocks of each size at hand and sorts the rest into its bins, to be merged and split again; here
// a freed block waits on the list of its size until the next block of that size is asked for.
//
// Blocks carry no header. They are cut from slabs that each hold blocks of one size, and slabs from
// regions of address space that pelc maps itself: a delete that is told the block's size (nearly
// all are) finds its list at once, and one that is not reads the size off the block's slab.
//
// Not under AddressSanitizer, which must see every block to find misuses of them.
#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kGranule = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// Blocks above this size go to malloc.
constexpr std::size_t kLargestSmall = 1024;
constexpr std::size_t kClasses = kLargestSmall / kGranule + 1;
// A slab starts with its size class, in a granule of its own. Small enough that the slabs of sizes
// rarely asked for waste little.
constexpr std::size_t kSlabBits = 16;
constexpr std::size_t kSlab = std::size_t{1} << kSlabBits;
constexpr std::size_t kSlabHeader = kGranule;
// Regions are aligned to their size; their pages are used only as slabs are cut from them.
constexpr std::size_t kRegionBits = 24;
constexpr std::size_t kRegion = std::size_t{1} << kRegionBits;
// The 47 bits of a user address on x86-64 and AArch64.
constexpr std::size_t kAddressBits = 47;

// One bit per region-sized stretch of the address space, set where one of pelc's regions lies. A
// block is made before it reaches the thread that frees it, so its bit is set before it is read.
std::uint8_t region_map[std::size_t{1} << (kAddressBits - kRegionBits - 3)];

bool in_region(std::uintptr_t address) {
    if (address >> kAddressBits) return false;
    std::uintptr_t index = address >> kRegionBits;
    return (std::atomic_ref(region_map[index >> 3]).load(std::memory_order_relaxed) >> (index & 7)) & 1;
}

// A new region, or null where none can be had.
char* new_region() {
    // Twice the size, to find an aligned region inside; the rest is given back.
    void* pages = mmap(nullptr, 2 * kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(pages);
    std::uintptr_t aligned = (start + kRegion - 1) & ~(kRegion - 1);
    if (aligned > start) munmap(pages, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + kRegion), start + kRegion - aligned);
    if (aligned >> kAddressBits) {
        munmap(reinterpret_cast<void*>(aligned), kRegion);
        return nullptr;
    }
    std::uintptr_t index = aligned >> kRegionBits;
    std::atomic_ref(region_map[index >> 3]).fetch_or(static_cast<std::uint8_t>(1u << (index & 7)),
                                                     std::memory_order_relaxed);
    return reinterpret_cast<char*>(aligned);
}

struct FreeBlock {
    FreeBlock* next;
};

struct SizeClass {
    FreeBlock* free = nullptr;
    char* next = nullptr;  // where the current slab's unused space starts
    char* end = nullptr;
};

// Constant-initialized: no guard on the thread's first use.
thread_local SizeClass classes[kClasses];
thread_local char* region_next = nullptr;  // where the current region's unused slabs start
thread_local char* region_end = nullptr;

// A slab for blocks of class `cls`, or null where none can be had.
char* new_slab(std::size_t cls) {
    if (region_next == region_end) {
        region_next = new_region();
        if (!region_next) return region_end = nullptr;
        region_end = region_next + kRegion;
    }
    char* slab = region_next;
    region_next += kSlab;
    *reinterpret_cast<std::size_t*>(slab) = cls;
    return slab;
}

std::size_t size_class(std::size_t size) { return size == 0 ? 1 : (size + kGranule - 1) / kGranule; }

void* allocate(std::size_t size) {
    if (size > kLargestSmall) {
        void* block = std::malloc(size);
        if (!block) throw std::bad_alloc();
        return block;
    }
    std::size_t cls = size_class(size);
    SizeClass& sized = classes[cls];
    if (FreeBlock* block = sized.free) {
        sized.free = block->next;
        return block;
    }
    std::size_t bytes = cls * kGranule;
    if (static_cast<std::size_t>(sized.end - sized.next) < bytes) {
        // The rest of the old slab is left unused: less than one block.
        char* slab = new_slab(cls);
        if (!slab) {
            // The whole class's size: the block may go on this class's list when it is freed.
            void* block = std::malloc(bytes);
            if (!block) throw std::bad_alloc();
            return block;
        }
        sized.next = slab + kSlabHeader;
        sized.end = slab + kSlab;
    }
    void* block = sized.next;
    sized.next += bytes;
    return block;
}

void release_to(std::size_t cls, void* block) noexcept {
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = classes[cls].free;
    classes[cls].free = free_block;
}

void release(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (size > kLargestSmall) {
        std::free(block);
        return;
    }
    release_to(size_class(size), block);
}

// A list may hold blocks that malloc made when no slab could be had: the map still tells them apart.
void release_unsized(void* block) noexcept {
    if (!block) return;
    auto address = reinterpret_cast<std::uintptr_t>(block);
    if (!in_region(address)) {
        std::free(block);
        return;
    }
    release_to(*reinterpret_cast<const std::size_t*>(address & ~(kSlab - 1)), block);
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
void operator delete(void* block) noexcept { release_unsized(block); }
void operator delete[](void* block) noexcept { release_unsized(block); }
void operator delete(void* block, std::size_t size) noexcept { release(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { release(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release_unsized(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release_unsized(block); }

#endif
