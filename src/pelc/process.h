// Python children: started with one environment variable overridden,
// inheriting the working directory and the standard streams.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace pel::driver {

struct Exited {
    int code;
};
struct Signalled {};
struct LaunchFailed {
    std::string error;  // the system's description
};
using ChildOutcome = std::variant<Exited, Signalled, LaunchFailed>;

// Starts `program` (searched on PATH when it holds no "/") with `args`, the
// environment of pelc with PYTHONPATH set to `pythonpath`, and waits for it.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& pythonpath);

// The same for a child that reports to pelc on its file descriptor 3, besides the streams it shares:
// how it ended, and all that it wrote there.
struct ReportingOutcome {
    ChildOutcome outcome;
    std::string report;
};
ReportingOutcome run_reporting_child(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& pythonpath);

}  // namespace pel::driver
