// pelc's operator new (src/pelc/allocator.cpp, linked into this test): blocks of every size, freed
// with and without their size, on the thread that made them or another, never overlap a live block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char fill;
};

Block make(std::size_t size, unsigned char fill) {
    auto* bytes = static_cast<unsigned char*>(::operator new(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u) << size;
    std::memset(bytes, fill, size);
    return {bytes, size, fill};
}

// A block that another block overlapped, or that went on the list of a smaller size, shows here.
void check_and_free(const Block& block, bool sized) {
    for (std::size_t i = 0; i < block.size; ++i) {
        if (block.bytes[i] != block.fill) {
            ADD_FAILURE() << "block of " << block.size << " bytes changed at byte " << i;
            break;
        }
    }
    if (sized) {
        ::operator delete(block.bytes, block.size);
    } else {
        ::operator delete(block.bytes);
    }
}

// Random sizes on both sides of the largest small block, freed in random order, half of them
// without their size.
void churn(std::uint32_t seed, std::vector<Block>& live, int steps) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(0, 2100);
    for (int step = 0; step < steps; ++step) {
        if (live.empty() || random() % 3 != 0) {
            live.push_back(make(size(random), static_cast<unsigned char>(random())));
            continue;
        }
        std::size_t at = random() % live.size();
        check_and_free(live[at], random() % 2 == 0);
        live[at] = live.back();
        live.pop_back();
    }
}

TEST(Allocator, BlocksOfEverySizeStayApartThroughFreesWithAndWithoutTheirSize) {
    std::vector<Block> live;
    churn(1, live, 200'000);
    for (const Block& block : live) check_and_free(block, false);
}

TEST(Allocator, BlocksMadeOnOneThreadAreFreedOnAnother) {
    std::vector<Block> made;
    std::thread maker([&] { churn(2, made, 50'000); });
    maker.join();
    std::thread freer([&] {
        for (std::size_t i = 0; i < made.size(); ++i) check_and_free(made[i], i % 2 == 0);
        // The freeing thread's lists now hold the other thread's blocks; they must serve as well.
        std::vector<Block> again;
        churn(3, again, 50'000);
        for (const Block& block : again) check_and_free(block, true);
    });
    freer.join();
}

TEST(Allocator, ArraysAndNothrowFormsPairWithTheirDeletes) {
    std::vector<std::string*> texts;
    for (int i = 0; i < 1000; ++i) texts.push_back(new std::string(static_cast<std::size_t>(i % 50), 'x'));
    for (std::string* text : texts) delete text;
    int* numbers = new int[300];
    numbers[299] = 7;
    delete[] numbers;
    void* block = ::operator new(40, std::nothrow);
    ASSERT_NE(block, nullptr);
    ::operator delete(block, std::nothrow);
}

}  // namespace
