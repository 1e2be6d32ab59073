#include "diag/big_stack.h"

#include <pthread.h>

#include <cstdint>

namespace pel {
namespace {

// Room left for the frames between two checks and for whatever the failing
// walk still calls while it unwinds.
constexpr std::uintptr_t stack_margin = std::uintptr_t{4} << 20;

// The lowest address this thread's frames may reach before walks stop; 0 until computed.
thread_local std::uintptr_t stack_floor = 0;

std::uintptr_t compute_stack_floor() {
    pthread_attr_t attr;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!known || size <= 2 * stack_margin) return 1;
    return reinterpret_cast<std::uintptr_t>(base) + stack_margin;
}

void* run_work(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

bool stack_nearly_exhausted() {
    if (stack_floor == 0) stack_floor = compute_stack_floor();
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack_floor;
}

void run_with_big_stack(const std::function<void()>& work, std::size_t stack_size) {
    pthread_attr_t attr;
    pthread_t thread;
    void* arg = const_cast<std::function<void()>*>(&work);
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                   pthread_create(&thread, &attr, run_work, arg) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        pthread_join(thread, nullptr);
        return;
    }
    work();
}

}  // namespace pel
