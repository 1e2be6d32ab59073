// The commands that execute generated Python: run and test.
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "commands.h"
#include "driver.h"
#include "process.h"
#include "python_version.h"
#include "project/project.h"
#include "unicode/unicode.h"

namespace pel::driver {

namespace {

constexpr std::string_view doctest_script =
    "import sys, doctest, importlib\n"
    "mod = importlib.import_module(sys.argv[1])\n"
    "sys.exit(1 if doctest.testmod(mod).failed else 0)";

// The PYTHONPATH of a child: the project's own directories, then the inherited value when it is set,
// valid text and not empty. An empty entry would put the working directory, with any stale module
// there, on the search path.
std::string child_pythonpath(std::initializer_list<fs::path> dirs) {
    std::string value;
    for (const fs::path& dir : dirs) {
        if (!value.empty()) value += ':';
        value += project::display(dir);
    }
    const char* inherited = std::getenv("PYTHONPATH");
    if (inherited != nullptr && *inherited != '\0' && unicode::is_valid_utf8(inherited)) {
        value += ':';
        value += inherited;
    }
    return value;
}

std::vector<std::string> child_args(const project::InterpreterCommand& interpreter,
                                    std::initializer_list<std::string> args) {
    std::vector<std::string> all = interpreter.args;
    all.insert(all.end(), args);
    return all;
}

// Python splits PYTHONPATH at every ':' and has no way to escape one, so a
// cache directory whose path holds one cannot be put on it.
Status check_pythonpath_entry(const project::Config& config) {
    std::string root = project::display(config.root);
    if (root.find(':') == std::string::npos) return ok();
    return Diagnostic(root, 0, 0,
                      "the project's path contains ':', which separates the entries of PYTHONPATH, so Python could "
                      "not import the project's modules from .pelorin/cache; move the project to a path without ':'");
}

std::uint8_t fail(const Diagnostic& error) {
    print_error(error);
    return 1;
}

// Writes `modules` under `dir`, removing what an earlier run left there.
Status write_fresh(const std::vector<project::CompiledModule>& modules, const fs::path& dir) {
    PEL_ASSIGN(std::vector<fs::path> written, project::write_outputs(modules, dir));
    project::prune_python_files(dir, written);
    return ok();
}

// Compiles `sources` and writes them fresh under `dir`.
Result<std::vector<project::CompiledModule>> compile_into(const project::SourceList& sources,
                                                         const project::Config& config, const fs::path& dir) {
    PEL_ASSIGN(std::vector<project::CompiledModule> modules, project::compile_files(sources, &config));
    PEL_TRY(write_fresh(modules, dir));
    return modules;
}

}  // namespace

std::uint8_t cmd_run(const std::vector<std::string>& args) {
    if (args.empty()) {
        print_error(usage_error("run requires a file"));
        return 2;
    }
    const std::string& file = args.front();
    Result<fs::path> located = located_file(file);
    if (!located) return fail(located.error());
    Result<project::Config> config = config_for_file(file, *located);
    if (!config) return fail(config.error());
    if (Status entry = check_pythonpath_entry(*config); !entry.ok()) return fail(entry.error());
    Result<SourcesWithFile> found = sources_with_file(*config, *located);
    if (!found) return fail(found.error());
    const project::SourceList& sources = found->sources;

    if (Status unique = project::check_collisions(sources); !unique.ok()) return fail(unique.error());
    fs::path cache = config->root / ".pelorin" / "cache";
    Result<std::vector<project::CompiledModule>> modules = compile_into(sources, *config, cache);
    if (!modules) return fail(modules.error());

    const project::CompiledModule& module = (*modules)[found->file];
    if (module.macro_only) {
        print_err("pelc: " + ast::join_dotted(module.module) +
                  " defines only macros; there is nothing to run (LDR-0002-R009)\n");
        return 1;
    }

    fs::path script = cache / module.py_path;
    project::InterpreterCommand interpreter = project::interpreter_command(config->root);
    if (std::optional<std::string> too_old = python_too_old(interpreter, config->root)) {
        print_err(*too_old);
        return 1;
    }
    std::vector<std::string> argv = child_args(interpreter, {"-P", project::display(script)});
    argv.insert(argv.end(), args.begin() + 1, args.end());
    ChildOutcome outcome = run_child(interpreter.program, argv, child_pythonpath({cache}));
    if (const LaunchFailed* failed = std::get_if<LaunchFailed>(&outcome)) {
        print_err("pelc: failed to launch " + interpreter.program + ": " + failed->error + "\n");
        return 1;
    }
    const Exited* exited = std::get_if<Exited>(&outcome);
    if (std::optional<std::string> too_old = exited ? python_too_old_after(interpreter, exited->code) : std::nullopt) {
        print_err(*too_old);
        return 1;
    }
    // Python runs the module's top level either way; only main/0 makes it a program. A top level that
    // failed has said so itself.
    if (!module.has_main && exited && exited->code == 0) {
        print_err("pelc: " + ast::join_dotted(module.module) + " has no public main/0, so only its top level ran\n");
    }
    return exited ? static_cast<std::uint8_t>(exited->code) : 1;
}

namespace {

// Checks, in one child, the modules named by its arguments, which hold no doctest example: imports each
// in turn, and reports on its descriptor 3 a "." for each that loaded and an "F" for each that failed to,
// as each is done. A module that ends the import with sys.exit passes as the process would: with no
// code or 0. Their doctests, which would find nothing, are not looked for: with what the modules import
// from each other, that would cost most of the time.
constexpr std::string_view import_check_script =
    "import importlib, os, sys, traceback\n"
    "os.set_inheritable(3, False)\n"
    "report = os.fdopen(3, 'w')\n"
    "for name in sys.argv[1:]:\n"
    "    try:\n"
    "        importlib.import_module(name)\n"
    "        failed = False\n"
    "    except SystemExit as end:\n"
    "        failed = end.code not in (None, 0)\n"
    "        if failed and not isinstance(end.code, int):\n"
    "            print(end.code, file=sys.stderr)\n"
    "    except Exception:\n"
    "        traceback.print_exc()\n"
    "        failed = True\n"
    "    sys.stdout.flush()\n"
    "    sys.stderr.flush()\n"
    "    report.write('F' if failed else '.')\n"
    "    report.flush()";

// Whether the module's Python holds doctest examples, which run in a Python of their own: they may
// change what other modules see.
bool has_examples(const project::CompiledModule& module) { return module.code.find(">>>") != std::string::npos; }

// The doctests of every module: whether any failed, or nothing when the command must stop (a child
// could not be started, or the project's Python is too old). Each module with examples is checked in a
// Python of its own; the others, for which an import is the check, together in one, and each of them
// that this Python did not get to (it ended early) in a Python of its own.
std::optional<bool> run_doctests(const project::InterpreterCommand& interpreter,
                                 const std::vector<project::CompiledModule>& modules, const fs::path& cache) {
    auto launch_failed = [&](const ChildOutcome& outcome) {
        const LaunchFailed* launch = std::get_if<LaunchFailed>(&outcome);
        if (launch) print_err("pelc: failed to launch " + interpreter.program + ": " + launch->error + "\n");
        return launch != nullptr;
    };
    auto too_old = [&](const ChildOutcome& outcome) {
        const Exited* exited = std::get_if<Exited>(&outcome);
        std::optional<std::string> line = exited ? python_too_old_after(interpreter, exited->code) : std::nullopt;
        if (line) print_err(*line);
        return line.has_value();
    };

    std::vector<std::size_t> together;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].macro_only || has_examples(modules[i])) continue;
        together.push_back(i);
        names.push_back(project::python_module_name(modules[i].py_path));
    }
    std::vector<std::optional<bool>> failed_of(modules.size());
    if (!together.empty()) {
        std::vector<std::string> args = child_args(interpreter, {"-P", "-c", std::string(import_check_script)});
        args.insert(args.end(), names.begin(), names.end());
        ReportingOutcome batch = run_reporting_child(interpreter.program, args, child_pythonpath({cache}));
        if (launch_failed(batch.outcome)) return std::nullopt;
        if (batch.report.empty() && too_old(batch.outcome)) return std::nullopt;
        for (std::size_t k = 0; k < together.size() && k < batch.report.size(); ++k) {
            failed_of[together[k]] = batch.report[k] != '.';
        }
    }

    std::size_t checked = 0, failed = 0;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const project::CompiledModule& module = modules[i];
        if (module.macro_only) continue;
        ++checked;
        if (!failed_of[i]) {
            ChildOutcome outcome = run_child(interpreter.program,
                                             child_args(interpreter, {"-P", "-c", std::string(doctest_script),
                                                                      project::python_module_name(module.py_path)}),
                                             child_pythonpath({cache}));
            if (launch_failed(outcome) || too_old(outcome)) return std::nullopt;
            const Exited* exited = std::get_if<Exited>(&outcome);
            failed_of[i] = !exited || exited->code != 0;
        }
        if (*failed_of[i]) {
            print_err("doctest failures in " + ast::join_dotted(module.module) + "\n");
            ++failed;
        }
    }
    print_out("doctests: " + std::to_string(checked) + " module(s) checked, " + std::to_string(failed) +
              " failed\n");
    return failed > 0;
}

// The top-level ".pel" entries of the tests directory, sorted by path.
Result<std::vector<fs::path>> test_files(const fs::path& tests_dir) {
    std::error_code ec;
    fs::directory_iterator it(tests_dir, ec);
    if (ec) return io_err(tests_dir, ec);
    std::vector<fs::path> files;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".pel") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), project::path_less);
    return files;
}

// The compiled modules of the test files, those from `first_test` on. A project module is never a
// test, whatever its file is named: pytest would collect it beside the test of that name.
std::vector<project::CompiledModule> test_modules(std::vector<project::CompiledModule> modules,
                                                  std::size_t first_test) {
    modules.erase(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(first_test));
    return modules;
}

// Whether a line of the Python text begins with `prefix`.
bool has_line_starting(std::string_view code, std::string_view prefix) {
    std::size_t start = 0;
    while (start < code.size()) {
        if (code.substr(start).starts_with(prefix)) return true;
        std::size_t end = code.find('\n', start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

// Whether the module defines a function that pytest takes for a test: at the top level, named test...
bool defines_tests(const project::CompiledModule& module) {
    return has_line_starting(module.code, "def test") || has_line_starting(module.code, "async def test");
}

// The file names that pytest collects tests from when it walks a directory.
bool pytest_collects(std::string_view file_name) {
    return file_name.ends_with(".py") && (file_name.starts_with("test_") || file_name.ends_with("_test.py"));
}

// `python -m pytest` runs the first `pytest` on the search path, where the compiled modules come
// first: a module compiled to pytest.py would run in its place and no test would.
Status check_pytest_not_hidden(const std::vector<project::CompiledModule>& modules) {
    for (const project::CompiledModule& module : modules) {
        if (module.macro_only || module.py_path != "pytest.py") continue;
        return Diagnostic(module.source, module.defmodule.line, module.defmodule.col,
                          "module " + ast::join_dotted(module.module) +
                              " compiles to pytest.py, which would run in place of pytest when `pelc test` runs the "
                              "tests; rename the module, or set pyPackage in pelorin.jsonc to place the project's "
                              "modules in a package of their own");
    }
    return ok();
}

// Runs async tests, which pytest skips (and counts as passed) unless a plugin runs them.
constexpr std::string_view async_pytest_script =
    "import asyncio, inspect, sys, pytest\n"
    "\n"
    "\n"
    "class RunAsyncTests:\n"
    "    @pytest.hookimpl(tryfirst=True)\n"
    "    def pytest_pyfunc_call(self, pyfuncitem):\n"
    "        if not inspect.iscoroutinefunction(pyfuncitem.obj):\n"
    "            return None\n"
    "        args = {name: pyfuncitem.funcargs[name] for name in pyfuncitem._fixtureinfo.argnames}\n"
    "        asyncio.run(pyfuncitem.obj(**args))\n"
    "        return True\n"
    "\n"
    "\n"
    "sys.exit(pytest.main(sys.argv[1:], plugins=[RunAsyncTests()]))\n";

// The arguments of the pytest child after the interpreter's own. pytest walks the test output
// directory, unless a module there defines tests in a file whose name pytest does not collect
// (edge_cases.py): then it is given every file that it would collect and those, by name.
std::vector<std::string> pytest_args(const project::InterpreterCommand& interpreter,
                                     const std::vector<project::CompiledModule>& tests, const fs::path& out_dir) {
    std::vector<std::string> targets;
    bool name_files = false, run_async = false;
    for (const project::CompiledModule& module : tests) {
        if (module.macro_only) continue;
        std::string_view file_name = module.py_path;
        file_name = file_name.substr(file_name.rfind('/') + 1);
        bool collected = pytest_collects(file_name);
        bool with_tests = defines_tests(module) && file_name != "conftest.py";
        if (with_tests && !collected) name_files = true;
        if (collected || with_tests) targets.push_back(project::display(out_dir / module.py_path));
        run_async = run_async || has_line_starting(module.code, "async def test");
    }
    if (!name_files) targets = {project::display(out_dir)};
    std::vector<std::string> args = interpreter.args;
    // Without -P the working directory would come first on the search path, ahead of the fresh modules.
    args.push_back("-P");
    if (run_async) {
        args.insert(args.end(), {"-c", std::string(async_pytest_script)});
    } else {
        args.insert(args.end(), {"-m", "pytest"});
    }
    args.insert(args.end(), targets.begin(), targets.end());
    args.push_back("-q");
    return args;
}

// Exit code of the probe below when the interpreter cannot import pytest.
constexpr int pytest_missing = 3;
constexpr std::string_view pytest_probe =
    "import importlib.util, sys\n"
    "sys.exit(0 if importlib.util.find_spec('pytest') else 3)";

// When the interpreter has no pytest, says which interpreter that is and how to get pytest. A probe
// that cannot start or ends otherwise says nothing.
void explain_missing_pytest(const project::InterpreterCommand& interpreter) {
    ChildOutcome probe =
        run_child(interpreter.program, child_args(interpreter, {"-P", "-c", std::string(pytest_probe)}), "");
    const Exited* exited = std::get_if<Exited>(&probe);
    if (!exited || exited->code != pytest_missing) return;
    std::string python = interpreter.program;
    for (const std::string& arg : interpreter.args) python += " " + arg;
    print_err("pelc: pytest is missing from the Python that runs the tests (" + python +
              "); install Debian's python3-pytest and make a .venv that sees it "
              "(`/usr/bin/python3 -m venv --system-site-packages .venv`), or run `python -m pip install pytest`\n");
}

// Compiles the test files with the project's `sources` and runs pytest over them: whether pytest failed.
Result<bool> run_test_files(const project::Config& config, project::SourceList sources,
                            const project::InterpreterCommand& interpreter, const fs::path& cache) {
    fs::path tests_dir = project::tests_dir(config);
    if (!project::path_is_dir(tests_dir)) return false;
    PEL_ASSIGN(std::vector<fs::path> files, test_files(tests_dir));
    if (files.empty()) return false;

    std::size_t first_test = sources.size();
    for (const fs::path& test : files) {
        PEL_ASSIGN(std::vector<std::string> module, project::test_module_name(test, tests_dir));
        sources.push_back({test, std::move(module)});
    }
    // The tests directory may also be a source directory.
    PEL_TRY(check_distinct_collisions(sources));
    PEL_ASSIGN(std::vector<project::CompiledModule> modules, project::compile_files(sources, &config));
    fs::path out_dir = config.root / ".pelorin" / "tests";
    std::vector<project::CompiledModule> tests = test_modules(std::move(modules), first_test);
    PEL_TRY(check_pytest_not_hidden(tests));
    PEL_TRY(write_fresh(tests, out_dir));
    PEL_TRY(project::write_test_settings(out_dir));

    // The test output directory is on the path as well: pytest puts only each test file's own
    // directory there, which under a package prefix is the package's, not the one that holds it.
    ChildOutcome outcome =
        run_child(interpreter.program, pytest_args(interpreter, tests, out_dir), child_pythonpath({cache, out_dir}));
    if (const LaunchFailed* launch = std::get_if<LaunchFailed>(&outcome)) {
        print_err("pelc: could not run pytest (" + launch->error + "); add it with `uv add --dev pytest`\n");
        return true;
    }
    const Exited* exited = std::get_if<Exited>(&outcome);
    if (std::optional<std::string> too_old = exited ? python_too_old_after(interpreter, exited->code) : std::nullopt) {
        print_err(*too_old);
        return true;
    }
    // Python says only "No module named pytest" (status 1, as for failing tests); the probe runs
    // after such a failure alone, so that a passing run starts no other child.
    if (exited && exited->code == 1) explain_missing_pytest(interpreter);
    return !exited || exited->code != 0;
}

}  // namespace

std::uint8_t cmd_test() {
    Result<project::Config> config = config_for_cwd();
    if (!config) return fail(config.error());
    if (Status entry = check_pythonpath_entry(*config); !entry.ok()) return fail(entry.error());
    fs::path cache = config->root / ".pelorin" / "cache";
    Result<project::SourceList> sources = project::discover_sources(*config);
    if (!sources) return fail(sources.error());
    if (Status unique = check_distinct_collisions(*sources); !unique.ok()) return fail(unique.error());
    Result<std::vector<project::CompiledModule>> modules = compile_into(*sources, *config, cache);
    if (!modules) return fail(modules.error());
    if (Status pytest = check_pytest_not_hidden(*modules); !pytest.ok()) return fail(pytest.error());

    project::InterpreterCommand interpreter = project::interpreter_command(config->root);
    if (std::optional<std::string> too_old = python_too_old(interpreter, config->root)) {
        print_err(*too_old);
        return 1;
    }
    std::optional<bool> doctests_failed = run_doctests(interpreter, *modules, cache);
    if (!doctests_failed) return 1;
    Result<bool> pytest_failed = run_test_files(*config, std::move(*sources), interpreter, cache);
    if (!pytest_failed) return fail(pytest_failed.error());
    return *doctests_failed || *pytest_failed ? 1 : 0;
}

}  // namespace pel::driver
