/*
 * Turns the argument list of `pelc` into one command and an exit status. `main` rejects any
 * argument that is not valid UTF-8 and answers help and version itself. It hands the remaining
 * arguments to the command functions. Those that return a Diagnostic or Status go through
 * `finish`, which prints an error and gives 1 (0 for a good Status), while `run` and `test` give
 * their own status. All printing goes through `print_out` and `print_err`, and `print_err` flushes
 * stdout first, so output reaches the two streams in the order it was written.
 */
#include "driver.h"

#include <cstdio>

#include "commands.h"
#include "unicode/unicode.h"

namespace pel::driver {

const std::string_view usage_text =
    "pelc - the Pelorin stage-0 compiler (LDR-0013; `pel` is the task runner)\n"
    "\n"
    "Usage:\n"
    "  pelc check [file...]            parse, expand, and analyze without output\n"
    "  pelc build                      compile the project into outDir\n"
    "  pelc compile <file...> [--out <dir>]\n"
    "  pelc run <file> [args...]       compile and execute with the project Python\n"
    "  pelc expand <file>              print a module after macro expansion\n"
    "  pelc doc <Mod>[.<fun>] [--locale <tag>]   print documentation\n"
    "  pelc test                       run doctests of every compiled module\n"
    "  pelc --version                  print the compiler version\n";

const std::string_view version_text = "pelc 0.20.1\n";

// The complaint comes first and the whole usage text after a blank line, all in one message at
// position 0, 0.
Diagnostic usage_error(std::string_view complaint) {
    std::string message(complaint);
    message += "\n\n";
    message += usage_text;
    return Diagnostic("pel", 0, 0, std::move(message));
}

Diagnostic usage_err() { return usage_error("expand requires a file"); }

void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Flushing stdout first keeps its buffered output ahead of this error when both streams end up in
// the same place.
void print_err(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void print_error(const Diagnostic& error) { print_err(error.text() + "\n"); }

void print_warnings(const std::vector<Diagnostic>& warnings) {
    for (const Diagnostic& w : warnings) {
        // Only file and line are shown; the column of the span is not printed.
        print_err("warning: " + w.file + ":" + std::to_string(w.span.line) + ": " + w.message + "\n");
    }
}

namespace {

// Every error ends the process with status 1.
std::uint8_t finish(const Diagnostic& error) {
    print_error(error);
    return 1;
}

std::uint8_t finish(const Status& status) {
    if (status.ok()) return 0;
    return finish(status.error());
}

}  // namespace

std::uint8_t main(const std::vector<std::string>& args) {
    // With no command, the usage goes to stdout but the status is 2, as for an unknown command.
    if (args.empty()) {
        print_out(usage_text);
        return 2;
    }
    for (const std::string& arg : args) {
        // Checked before dispatch, so no command ever receives an argument that is not UTF-8;
        // status 1.
        if (!unicode::is_valid_utf8(arg)) return finish(Diagnostic("pel", 0, 0, "arguments must be valid UTF-8 text"));
    }
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help") {
        print_out(usage_text);
        return 0;
    }
    if (command == "-V" || command == "--version") {
        print_out(version_text);
        return 0;
    }
    if (command == "check") return finish(cmd_check(rest));
    if (command == "build") return finish(cmd_build());
    if (command == "compile") return finish(cmd_compile(rest));
    if (command == "expand") return finish(cmd_expand(rest));
    // `run` and `test` return their own status instead of passing a Diagnostic or Status to
    // `finish`.
    if (command == "run") return cmd_run(rest);
    if (command == "test") return cmd_test();
    if (command == "doc") return finish(cmd_doc(rest));
    // Unlike the no-argument case, an unknown command prints to stderr, with the usage appended,
    // and ends with status 2.
    std::string message = "pelc: unknown command '" + command + "'\n\n";
    message += usage_text;
    message += '\n';
    print_err(message);
    return 2;
}

}  // namespace pel::driver
