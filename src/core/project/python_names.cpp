#include "project/python_names.h"

#include <algorithm>
#include <array>

#include "codegen/names.h"
#include "unicode/unicode.h"

namespace pel::project {
namespace {

// Python's standard-library module names, sorted in byte order.
constexpr std::array<std::string_view, 217> stdlib_names = {
    "abc", "aifc", "antigravity", "argparse", "array", "ast", "asynchat", "asyncio", "asyncore", "atexit",
    "audioop", "base64", "bdb", "binascii", "bisect", "builtins", "bz2", "cProfile", "calendar", "cgi", "cgitb",
    "chunk", "cmath", "cmd", "code", "codecs", "codeop", "collections", "colorsys", "compileall", "concurrent",
    "configparser", "contextlib", "contextvars", "copy", "copyreg", "crypt", "csv", "ctypes", "curses",
    "dataclasses", "datetime", "dbm", "decimal", "difflib", "dis", "distutils", "doctest", "email", "encodings",
    "ensurepip", "enum", "errno", "faulthandler", "fcntl", "filecmp", "fileinput", "fnmatch", "fractions",
    "ftplib", "functools", "gc", "genericpath", "getopt", "getpass", "gettext", "glob", "graphlib", "grp", "gzip",
    "hashlib", "heapq", "hmac", "html", "http", "idlelib", "imaplib", "imghdr", "imp", "importlib", "inspect",
    "io", "ipaddress", "itertools", "json", "keyword", "lib2to3", "linecache", "locale", "logging", "lzma",
    "mailbox", "mailcap", "marshal", "math", "mimetypes", "mmap", "modulefinder", "msilib", "msvcrt",
    "multiprocessing", "netrc", "nis", "nntplib", "nt", "ntpath", "nturl2path", "numbers", "opcode", "operator",
    "optparse", "os", "ossaudiodev", "pathlib", "pdb", "pickle", "pickletools", "pipes", "pkgutil", "platform",
    "plistlib", "poplib", "posix", "posixpath", "pprint", "profile", "pstats", "pty", "pwd", "py_compile",
    "pyclbr", "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random", "re", "readline", "reprlib",
    "resource", "rlcompleter", "runpy", "sched", "secrets", "select", "selectors", "shelve", "shlex", "shutil",
    "signal", "site", "smtpd", "smtplib", "sndhdr", "socket", "socketserver", "spwd", "sqlite3", "sre_compile",
    "sre_constants", "sre_parse", "ssl", "stat", "statistics", "string", "stringprep", "struct", "subprocess",
    "sunau", "symtable", "sys", "sysconfig", "syslog", "tabnanny", "tarfile", "telnetlib", "tempfile", "termios",
    "textwrap", "this", "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib", "trace",
    "traceback", "tracemalloc", "tty", "turtle", "turtledemo", "types", "typing", "unicodedata", "unittest",
    "urllib", "uu", "uuid", "venv", "warnings", "wave", "weakref", "webbrowser", "winreg", "winsound", "wsgiref",
    "xdrlib", "xml", "xmlrpc", "zipapp", "zipfile", "zipimport", "zlib", "zoneinfo",
};

bool is_identifier(std::string_view text) {
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        bool allowed = *c == '_' || (first ? unicode::is_xid_start(*c) : unicode::is_xid_continue(*c));
        if (!allowed) return false;
        first = false;
    }
    return !first;
}

}  // namespace

std::string ImportProblem::reason() const {
    switch (kind) {
        case Kind::EmptySegment: return "it has an empty segment";
        case Kind::NotIdentifier: return "`" + segment + "` is not a Python identifier";
        case Kind::NotNfkc:
            return "Python reads identifiers in NFKC form, so `" + segment + "` as `" + unicode::nfkc(segment) + "`";
        case Kind::Keyword: return "`" + segment + "` is a Python keyword";
    }
    return {};
}

bool is_stdlib_module(std::string_view name) {
    return std::binary_search(stdlib_names.begin(), stdlib_names.end(), name);
}

std::optional<ImportProblem> import_problem(std::string_view dotted_path) {
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
        std::size_t dot = dotted_path.find('.', start);
        std::string_view segment = dotted_path.substr(start, dot - start);
        using Kind = ImportProblem::Kind;
        if (segment.empty()) return ImportProblem{Kind::EmptySegment, {}, index};
        if (!is_identifier(segment)) return ImportProblem{Kind::NotIdentifier, std::string(segment), index};
        if (!unicode::is_nfkc(segment)) return ImportProblem{Kind::NotNfkc, std::string(segment), index};
        if (codegen::is_py_keyword(segment)) return ImportProblem{Kind::Keyword, std::string(segment), index};
        if (dot == std::string_view::npos) return std::nullopt;
        start = dot + 1;
    }
}

}  // namespace pel::project
