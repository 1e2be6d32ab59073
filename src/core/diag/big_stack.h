// Runs work on a thread with a large stack, so that deep but legal trees
// never overflow it. The compiler's recursive walks rely on this.
#pragma once

#include <cstddef>
#include <functional>

namespace pel {

// Address space only: pages are committed as deep recursion touches them.
inline constexpr std::size_t big_stack_size = std::size_t{1024} << 20;

// Runs `work` on a thread with `stack_size` bytes of stack and waits for it;
// runs it on the calling thread when no such thread can be made.
void run_with_big_stack(const std::function<void()>& work, std::size_t stack_size = big_stack_size);

// Whether the calling thread is within a safety margin of the end of its
// stack. Recursive walks over trees of unbounded depth check it and fail with
// a clear error rather than overflow.
bool stack_nearly_exhausted();

// The message of such a failure.
inline constexpr const char* nested_too_deeply = "expression nested too deeply";

}  // namespace pel
