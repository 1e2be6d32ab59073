/*
 * Decides whether the interpreter that will run project code is older than Python 3.11 and, if so,
 * builds the error line. `python_too_old` acts only when the interpreter is the project's
 * `.venv/bin/python`. A version of 3.11 or newer recorded in pyvenv.cfg ends that check; otherwise
 * the interpreter is started and asked. `python_too_old_after` asks only after a child ended with
 * status 2. Asking runs a short script with `-S` whose exit status encodes the version. `too_old`
 * turns a known old version into the message; an unknown version yields no message.
 */
#include "python_version.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <variant>
#include <vector>

#include "process.h"
#include "project/files.h"

namespace pel::driver {
namespace {

struct PythonVersion {
    int major = 0;
    int minor = 0;
};

// For example, 3.11 and 4.0 pass, while 3.10 and 2.7 fail.
bool recent_enough(PythonVersion version) { return version.major > 3 || (version.major == 3 && version.minor >= 11); }

// "3.10.12" or "3.10.12.final.0" as major and minor.
std::optional<PythonVersion> parse_version(std::string_view text) {
    PythonVersion version;
    const char* end = text.data() + text.size();
    auto [after_major, major_error] = std::from_chars(text.data(), end, version.major);
    // A dot must follow the major number, so "3" alone gives no version. Text after the minor
    // number is ignored, so "3.10.12.final.0" parses as 3.10.
    if (major_error != std::errc() || after_major == end || *after_major != '.') return std::nullopt;
    auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, version.minor);
    if (minor_error != std::errc()) return std::nullopt;
    return version;
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    // For example, "  3.11.2\r" becomes "3.11.2", and text of only blanks gives an empty view.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The version that a virtual environment's pyvenv.cfg records ("version = 3.11.2" as venv writes it,
// "version_info = 3.12.1" as uv and virtualenv do).
std::optional<PythonVersion> recorded_version(const std::filesystem::path& venv) {
    Result<std::string> text = project::read_utf8_file(venv / "pyvenv.cfg");
    if (!text.ok()) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // The last line may lack a newline; then `end` is the size of `rest`, and the
        // remove_prefix below empties it.
        std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, equals));
        // The first line with either key decides, even when its value does not parse.
        if (key == "version" || key == "version_info") return parse_version(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Asks the interpreter, without its site packages, for its version in its exit status, which every
// Python can give: 100 plus the minor version for Python 3, 90 plus it for Python 2.
constexpr std::string_view version_probe =
    "import sys\n"
    "v = sys.version_info\n"
    "sys.exit((100 if v[0] == 3 else 90 if v[0] == 2 else 0) + v[1] if v[1] < 90 else 0)";

std::optional<PythonVersion> asked_version(const project::InterpreterCommand& interpreter) {
    std::vector<std::string> args = interpreter.args;
    args.insert(args.end(), {"-S", "-c", std::string(version_probe)});
    ChildOutcome outcome = run_child(interpreter.program, args, "");
    const Exited* exited = std::get_if<Exited>(&outcome);
    // A status below 90 covers another major version, a minor of 90 or more, a failed start or a
    // signal, all giving no version. For example, exit 112 gives 3.12 and exit 97 gives 2.7.
    if (!exited || exited->code < 90) return std::nullopt;
    if (exited->code < 100) return PythonVersion{2, exited->code - 90};
    return PythonVersion{3, exited->code - 100};
}

std::optional<std::string> too_old(const project::InterpreterCommand& interpreter,
                                   std::optional<PythonVersion> version) {
    // An unknown or recent enough version gives no message.
    if (!version || recent_enough(*version)) return std::nullopt;
    std::string python = interpreter.program;
    // The interpreter is shown as its program and arguments joined by spaces.
    for (const std::string& arg : interpreter.args) python += " " + arg;
    return "pelc: the project's Python (" + python + ") is Python " + std::to_string(version->major) + "." +
           std::to_string(version->minor) + "; pelc needs Python 3.11 or later\n";
}

}  // namespace

std::optional<std::string> python_too_old(const project::InterpreterCommand& interpreter,
                                          const std::filesystem::path& root) {
    std::filesystem::path venv = root / ".venv";
    // Only the project's own `.venv` interpreter is checked before running; any other is left to
    // `python_too_old_after`.
    if (interpreter.program != project::display(venv / "bin/python")) return std::nullopt;
    // A missing, unreadable or unparsable pyvenv.cfg, or a recorded version below 3.11, falls
    // through to asking the interpreter.
    if (std::optional<PythonVersion> recorded = recorded_version(venv); recorded && recent_enough(*recorded)) {
        return std::nullopt;
    }
    return too_old(interpreter, asked_version(interpreter));
}

std::optional<std::string> python_too_old_after(const project::InterpreterCommand& interpreter, int status) {
    // Any other status is not taken as a sign of an old Python, and nothing is started.
    if (status != 2) return std::nullopt;
    return too_old(interpreter, asked_version(interpreter));
}

}  // namespace pel::driver
