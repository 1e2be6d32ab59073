/*
 * Parses the `compile` command's arguments and reports commands that do nothing yet, with a
 * failing exit status.
 */
#include "commands.h"

#include "driver.h"

namespace pel::driver {

Result<CompileArgs> parse_compile_args(const std::vector<std::string>& args) {
    CompileArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--out") {
            parsed.files.push_back(args[i]);
            continue;
        }
        // A trailing `--out` has no directory left to take.
        if (i + 1 == args.size()) return usage_error("--out requires a directory");
        // Consumes the value too, so a later `--out` replaces it.
        parsed.out_dir = args[++i];
    }
    if (parsed.files.empty()) return usage_error("compile requires at least one file");
    return parsed;
}

// Exit status 1 follows the message.
std::uint8_t not_implemented(const std::string& command) {
    print_err("pelc: " + command + " is not implemented yet\n");
    return 1;
}

}  // namespace pel::driver
