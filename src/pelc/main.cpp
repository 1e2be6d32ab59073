// Entry of the `pelc` executable.
#include <cstdio>
#include <string>
#include <vector>

#include "diag/big_stack.h"
#include "driver.h"

int main(int argc, char** argv) {
    // argv[0] is dropped, so the driver sees the command as its first element.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Stays 1 unless the driver's result is stored.
    int status = 1;
    pel::run_with_big_stack([&] { status = pel::driver::main(args); });
    // Flushed before returning so that all buffered output is written.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
