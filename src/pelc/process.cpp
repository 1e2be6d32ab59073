/*
 * Starts a program as a child with pelc's environment, with any PYTHONPATH entry replaced by the
 * given one, and waits for it to end. `ChildLaunch` builds the null-terminated argv and envp
 * arrays, whose pointers point into its own strings, so it must outlive the spawn call.
 * `run_child` spawns and waits. `run_reporting_child` also hands the child the write end of a pipe
 * as descriptor 3, reads everything written there, and only then waits. Both flush pelc's streams
 * before spawning and describe the end as an exit code, a signal or a launch failure.
 */
#include "process.h"

#include "diag/diag.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

extern char** environ;

namespace pel::driver {

namespace {

// What `posix_spawnp` needs, kept alive while it runs.
struct ChildLaunch {
    // `envp` and `argv` point into these strings' buffers, so none of these vectors may change
    // once construction is done.
    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    std::vector<std::string> argv_texts;
    std::vector<char*> argv;

    ChildLaunch(const std::string& program, const std::vector<std::string>& args, const std::string& pythonpath) {
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("PYTHONPATH=")) continue;
            env_texts.emplace_back(*e);
        }
        // Always set, even to an empty value, so a PYTHONPATH from pelc's own environment never
        // reaches the child.
        env_texts.push_back("PYTHONPATH=" + pythonpath);
        envp.reserve(env_texts.size() + 1);
        for (std::string& e : env_texts) envp.push_back(e.data());
        envp.push_back(nullptr);

        argv_texts.reserve(args.size() + 1);
        // argv[0] is the program as given, followed by the arguments in order.
        argv_texts.push_back(program);
        argv_texts.insert(argv_texts.end(), args.begin(), args.end());
        argv.reserve(argv_texts.size() + 1);
        for (std::string& a : argv_texts) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

ChildOutcome wait_for(pid_t pid) {
    int status = 0;
    // Interrupted waits are retried; any other failure is reported as a launch failure with the
    // system's text.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return LaunchFailed{os_error_text(errno)};
    }
    if (WIFEXITED(status)) return Exited{WEXITSTATUS(status)};
    // With no wait flags, the only other way to end is by a signal.
    return Signalled{};
}

}  // namespace

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& pythonpath) {
    ChildLaunch launch(program, args, pythonpath);
    // The child writes to the same streams: what pelc printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid;
    // posix_spawnp returns its error number instead of setting errno, so `rc` is what gets
    // described.
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, launch.argv.data(), launch.envp.data());
    if (rc != 0) return LaunchFailed{os_error_text(rc)};
    return wait_for(pid);
}

ReportingOutcome run_reporting_child(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& pythonpath) {
    ChildLaunch launch(program, args, pythonpath);
    int report_pipe[2];
    // Close-on-exec: no other child inherits the pipe, and this one only as its descriptor 3.
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return {LaunchFailed{os_error_text(errno)}, {}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, dup2 gives the write end as descriptor 3 without close-on-exec, while both
    // original ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, report_pipe[1], 3);
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, launch.argv.data(), launch.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report_pipe[1]);
    if (rc != 0) {
        ::close(report_pipe[0]);
        return {LaunchFailed{os_error_text(rc)}, {}};
    }
    // Read to the end before waiting: a child that fills the pipe would wait for pelc.
    std::string report;
    char buffer[4096];
    while (true) {
        // read returns 0 once every holder of the write end has closed it; an error other than
        // EINTR also ends the loop.
        ssize_t n = ::read(report_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            report.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(report_pipe[0]);
    return {wait_for(pid), std::move(report)};
}

}  // namespace pel::driver
