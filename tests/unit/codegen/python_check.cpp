/*
 * Writes Python text to a uniquely named temporary file, runs python3 on it through a shell pipe,
 * and returns the exit status with standard output and error merged. The file is removed once each
 * run ends.
 */
#include "python_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pel::codegen::testing {

namespace {

std::string temp_path(const char* suffix) {
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = dir + "/pelc_codegen_XXXXXX";
    // mkstemp only reserves a unique name here: the file is closed and removed, and the suffix is
    // appended to that name.
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    std::remove(pattern.c_str());
    return pattern + suffix;
}

PyRun run_command(const std::string& command) {
    PyRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot open, status stays -1 and output stays empty.
    if (!pipe) return run;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.output.append(buf.data(), n);
    int status = pclose(pipe);
    // A process ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

PyRun run_python(const std::string& source) {
    std::string path = temp_path(".py");
    std::ofstream(path, std::ios::binary) << source;
    PyRun run = run_command("python3 -P '" + path + "' 2>&1");
    std::remove(path.c_str());
    return run;
}

std::string python_compile_error(const std::string& source) {
    std::string path = temp_path(".py");
    std::ofstream(path, std::ios::binary) << source;
    PyRun run = run_command(
        "python3 -c 'import sys; compile(open(sys.argv[1], encoding=\"utf-8\").read(), sys.argv[1], \"exec\")' '" +
        path + "' 2>&1");
    std::remove(path.c_str());
    if (run.status == 0) return "";
    // A failure with no output still gives a non-empty message, so the empty text means only
    // success.
    return run.output.empty() ? "python3 failed" : run.output;
}

}  // namespace pel::codegen::testing
