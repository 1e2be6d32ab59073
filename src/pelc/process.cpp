#include "process.h"

#include "diag/diag.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

extern char** environ;

namespace pel::driver {

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& pythonpath) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("PYTHONPATH=")) continue;
        env_texts.emplace_back(*e);
    }
    env_texts.push_back("PYTHONPATH=" + pythonpath);

    std::vector<char*> envp;
    envp.reserve(env_texts.size() + 1);
    for (std::string& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(args.size() + 1);
    argv_texts.push_back(program);
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_texts.size() + 1);
    for (std::string& a : argv_texts) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child writes to the same streams: what pelc printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) return LaunchFailed{os_error_text(rc)};

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return LaunchFailed{os_error_text(errno)};
    }
    if (WIFEXITED(status)) return Exited{WEXITSTATUS(status)};
    return Signalled{};
}

}  // namespace pel::driver
