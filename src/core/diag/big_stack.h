// Runs work on a thread with a large stack, so that deep but legal trees
// never overflow it. The compiler's recursive walks rely on this.
#pragma once

#include <cstddef>
#include <functional>

namespace pel {

inline constexpr std::size_t big_stack_size = std::size_t{256} << 20;

// Runs `work` on a thread with `stack_size` bytes of stack and waits for it;
// runs it on the calling thread when no such thread can be made.
void run_with_big_stack(const std::function<void()>& work, std::size_t stack_size = big_stack_size);

}  // namespace pel
