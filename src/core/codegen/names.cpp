/*
 * Turns Pelorin names into Python identifiers, module paths and literals through pure string
 * functions that share only constant tables. Identifier mapping runs in layers: map_ident_chars
 * makes each character legal, map_ident then suffixes keywords, and hygienic_name appends a
 * hygiene mark, so each caller picks the layer it needs. The keyword, stdlib-module and builtin
 * checks are lookups in sorted constant arrays, and a static_assert keeps each array sorted so the
 * searches stay valid when an entry is added. The string, docstring and float writers escape text
 * so the generated source reads back as the same value. The AST helpers walk member-access chains
 * into dotted names or `$` reference segments.
 */
#include "codegen/names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include "unicode/unicode.h"

namespace pel::codegen {

namespace {

// In byte order, for a binary search.
constexpr std::array<std::string_view, 35> kPyKeywords = {
    "False", "None",  "True",    "and",    "as",       "assert", "async",  "await",  "break",
    "class", "continue", "def",  "del",    "elif",     "else",   "except", "finally", "for",
    "from",  "global", "if",     "import", "in",       "is",     "lambda", "nonlocal", "not",
    "or",    "pass",  "raise",   "return", "try",      "while",  "with",   "yield",
};
// Checked at compile time because kKeywordStart relies on keywords that share a first byte sitting
// next to each other.
static_assert(std::is_sorted(kPyKeywords.begin(), kPyKeywords.end()));
// The length of "continue" and "nonlocal", the longest entries; is_py_keyword rejects any longer
// name without a lookup.
constexpr std::size_t kLongestKeyword = 8;
// The keywords that begin with byte b are those from kKeywordStart[b] to kKeywordStart[b + 1]: most
// names are told apart from every keyword by their first byte.
constexpr std::array<std::uint8_t, 257> kKeywordStart = [] {
    // There are 257 entries so that start[b + 1] exists for b = 255; start[256] ends up as the
    // keyword count, 35.
    std::array<std::uint8_t, 257> start{};
    std::size_t k = 0;
    for (std::size_t byte = 0; byte < start.size(); ++byte) {
        while (k < kPyKeywords.size() && static_cast<unsigned char>(kPyKeywords[k].front()) < byte) ++k;
        start[byte] = static_cast<std::uint8_t>(k);
    }
    return start;
}();

constexpr char kHex[] = "0123456789abcdef";

// Writes value in lowercase hex without leading zeros: 0x2d gives "2d". Eight digits cover any
// 32-bit value.
void append_hex(std::string& out, std::uint32_t value) {
    char buf[8];
    int n = 0;
    // A do-while, so zero still yields the single digit "0". Digits are collected lowest first and
    // then emitted in reverse.
    do {
        buf[n++] = kHex[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n > 0) out += buf[--n];
}

// Always "\x" and two digits, so the escape cannot absorb the text after it: NUL becomes "\x00".
void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

// Python refuses a source file that holds a NUL byte anywhere; every other control character may
// stand in a string literal as it is.
bool refused_in_source(unsigned char byte) { return byte == 0; }

// Python accepts a character inside an identifier when it is XID_Continue; the Pelorin rule keeps
// letters and digits, so a character stays only when both agree ("²" and "½" are numeric but
// not identifier characters).
constexpr bool is_plain_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool keeps_in_identifier(char32_t c) {
    // ASCII is decided by the plain-name test alone, with no Unicode table lookup.
    if (c < 0x80) return is_plain_name_char(c);
    return unicode::is_alphanumeric(c) && unicode::is_xid_continue(c);
}

// The bytes that a plain name is made of: ASCII letters, digits and underscores.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> bytes{};
    // Bytes 0x80 and up stay false, so any name holding a UTF-8 multibyte sequence fails
    // is_plain_name and takes the decoding path.
    for (char32_t c = 0; c < 0x80; ++c) bytes[c] = is_plain_name_char(c);
    return bytes;
}();

// Precondition: text is non-empty, since front() is read; map_ident_chars only calls this on a
// non-empty result.
bool starts_identifier(std::string_view text) {
    auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    std::size_t pos = 0;
    std::optional<char32_t> c = unicode::decode(text, pos);
    // A failed decode counts as not starting an identifier, so the caller prefixes "_".
    return c && (*c == '_' || unicode::is_xid_start(*c));
}

// Python's standard-library module names, sorted in byte order.
// clang-format off
constexpr std::array<std::string_view, 217> kStdlibModules = {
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
// clang-format on

}  // namespace

bool is_stdlib_module(std::string_view name) {
    static_assert(std::is_sorted(kStdlibModules.begin(), kStdlibModules.end()));
    // Exact, case-sensitive match: "cProfile" is found, "cprofile" is not.
    return std::binary_search(kStdlibModules.begin(), kStdlibModules.end(), name);
}

bool is_py_keyword(std::string_view name) {
    // Two and eight bytes are the shortest and longest keyword lengths, so single letters and long
    // names skip the table.
    if (name.size() < 2 || name.size() > kLongestKeyword) return false;
    auto byte = static_cast<unsigned char>(name.front());
    // Only keywords sharing the first byte are compared. For 'x' the range is empty, because
    // kKeywordStart['x'] and kKeywordStart['y'] are both the index of "yield", so the loop never
    // runs.
    for (std::size_t k = kKeywordStart[byte]; k < kKeywordStart[byte + 1]; ++k) {
        if (kPyKeywords[k] == name) return true;
    }
    return false;
}

bool is_plain_name(std::string_view name) {
    auto plain = [](char c) { return kPlainNameBytes[static_cast<unsigned char>(c)]; };
    // An empty name is not plain, so map_ident_chars takes the slow path and returns an empty
    // string for it.
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && std::all_of(name.begin(), name.end(), plain);
}

std::string map_ident_chars(std::string_view name) {
    // Most names are plain: kept as written.
    if (is_plain_name(name)) return std::string(name);
    std::string out;
    // One extra byte for the leading "_" that a name starting with a digit may need.
    out.reserve(name.size() + 1);
    std::size_t pos = 0;
    while (pos < name.size()) {
        auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            // Most names are plain ASCII: no decoding, no table lookup.
            ++pos;
            // Examples: "empty?" becomes "empty_p", "set!" becomes "set_bang", and "a-b" becomes
            // "a_u2d_b" because the hyphen is 0x2d.
            if (byte == '!') {
                out += "_bang";
            } else if (byte == '?') {
                out += "_p";
            } else if (keeps_in_identifier(byte)) {
                out += static_cast<char>(byte);
            } else {
                out += "_u";
                append_hex(out, byte);
                out += '_';
            }
            continue;
        }
        std::size_t start = pos;
        // decode advances pos past the character it reads. start keeps the first byte, so a kept
        // character is copied as its original UTF-8 bytes.
        std::optional<char32_t> c = unicode::decode(name, pos);
        if (!c) {
            // Not UTF-8: keep the byte's value visible instead of writing an invalid file.
            out += "_u";
            append_hex(out, byte);
            out += '_';
            ++pos;
        } else if (keeps_in_identifier(*c)) {
            out.append(name.substr(start, pos - start));
        } else {
            out += "_u";
            // The code point, not its bytes, goes into the escape: "½" (U+00BD) becomes "_ubd_".
            append_hex(out, static_cast<std::uint32_t>(*c));
            out += '_';
        }
    }
    // A name that starts with a digit or with a kept non-start character gets a leading "_", so
    // "2x" becomes "_2x". Results already beginning with "_bang", "_p" or "_u" pass unchanged.
    if (!out.empty() && !starts_identifier(out)) out.insert(out.begin(), '_');
    return out;
}

std::string map_ident(std::string_view name) {
    std::string out = map_ident_chars(name);
    // Checked after mapping, on the final text, so "class" becomes "class__kw".
    if (is_py_keyword(out)) out += "__kw";
    return out;
}

std::string hygienic_name(std::string_view name, std::optional<std::uint64_t> mark) {
    std::string out = map_ident(name);
    // Without a mark the result is exactly map_ident's.
    if (!mark) return out;
    char digits[20];
    // Twenty chars hold the largest 64-bit value, 18446744073709551615, so to_chars has room for
    // any mark. Name "x" with mark 7 gives "x__pel7".
    auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), *mark);
    out += "__pel";
    out.append(digits, end);
    return out;
}

std::string python_identity(std::string_view identifier) { return unicode::nfkc(identifier); }

std::string python_identity(std::string&& identifier) {
    // NFKC leaves ASCII text unchanged, so the moved string is returned without normalising.
    if (unicode::is_ascii(identifier)) return std::move(identifier);
    return unicode::nfkc(identifier);
}

std::string camel_to_snake(std::string_view segment) {
    std::string out;
    out.reserve(segment.size() + 4);
    std::size_t pos = 0;
    bool first = true;
    while (pos < segment.size()) {
        std::size_t start = pos;
        std::optional<char32_t> c = unicode::decode(segment, pos);
        // A byte that does not decode is copied raw and counts as a non-first character.
        if (!c) {
            out += segment[pos++];
            first = false;
            continue;
        }
        if (unicode::is_uppercase(*c)) {
            // Each capital gets its own underscore, so a run of capitals is split letter by
            // letter: "HTTPServer" becomes "h_t_t_p_server".
            if (!first) out += '_';
            unicode::append_lower(out, *c);
        } else {
            out.append(segment.substr(start, pos - start));
        }
        first = false;
    }
    return out;
}

std::string module_py_path(std::span<const std::string> segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Each segment is converted separately, and the results are joined with '.'; an empty span
        // gives "".
        if (i > 0) out += '.';
        out += camel_to_snake(segments[i]);
    }
    return out;
}

void append_escaped_py_str(std::string& out, std::string_view text, bool double_braces) {
    for (char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Doubled only for f-string literal parts: "{x}" becomes "{{x}}", so Python prints braces
        // instead of reading a field.
        case '{': out += double_braces ? "{{" : "{"; break;
        case '}': out += double_braces ? "}}" : "}"; break;
        default:
            // Only NUL is escaped, as \x00; other bytes, including non-ASCII UTF-8 bytes, pass
            // through as written.
            if (refused_in_source(static_cast<unsigned char>(ch))) {
                append_byte_escape(out, static_cast<unsigned char>(ch));
            } else {
                out += ch;
            }
        }
    }
}

std::string escape_py_str(std::string_view text, bool double_braces) {
    std::string out;
    // Two bytes of slack for escapes; a longer output simply grows.
    out.reserve(text.size() + 2);
    append_escaped_py_str(out, text, double_braces);
    return out;
}

std::string py_str_lit(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped_py_str(out, text, false);
    out += '"';
    return out;
}

std::string py_float(double value) {
    // Python has no literal for these: a bare `inf` or `nan` would be a NameError when the module runs.
    if (std::isnan(value)) return "float(\"nan\")";
    // The sign of an infinity is kept by negating the call, since "-inf" is not a Python literal
    // either.
    if (std::isinf(value)) return value > 0 ? "float(\"inf\")" : "-float(\"inf\")";
    std::string out = ast::plain_float_text(value);
    // Marks the literal as a float: a text such as "3" becomes "3.0", which Python reads as float,
    // not int.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string docstring_body(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '"') {
            // Counts the whole run of quotes so it is escaped as one unit.
            std::size_t run = 1;
            while (i + run < text.size() && text[i + run] == '"') ++run;
            bool at_end = i + run == text.size();
            // Every full group of three becomes an escaped triple, which can no longer close the
            // docstring. For example, four quotes mid-text give one escaped triple and one bare
            // quote.
            for (std::size_t k = 0; k < run / 3; ++k) out += "\\\"\\\"\\\"";
            // A quote right before the closing quotes would merge with them.
            for (std::size_t k = 0; k < run % 3; ++k) out += at_end ? "\\\"" : "\"";
            i += run;
            continue;
        }
        if (ch == '\r') {
            // A raw carriage return would be read as a line end, so it is written as \r; newlines
            // and tabs stay raw.
            out += "\\r";
        } else if (refused_in_source(ch)) {
            append_byte_escape(out, ch);
        } else {
            out += static_cast<char>(ch);
        }
        ++i;
    }
    return out;
}

std::optional<std::string> dotted_name(const ast::Term& term) {
    // A plain variable ends the recursion. A Call whose callee is a non-call Dot appends ".name"
    // to its base's dotted name, so os.path yields "os.path". The call's arguments are not
    // examined.
    if (const ast::Var* var = term.as<ast::Var>()) return var->name;
    const ast::Call* call = term.as<ast::Call>();
    if (!call) return std::nullopt;
    const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee);
    if (!dot || dot->is_call) return std::nullopt;
    std::optional<std::string> base = dotted_name(*dot->base);
    if (!base) return std::nullopt;
    *base += '.';
    *base += dot->name;
    return base;
}

std::optional<PyRefChain> pyref_chain(const ast::Term& term) {
    if (const ast::PyRef* ref = term.as<ast::PyRef>()) return PyRefChain{{ref->path}, ref->parenthesized};
    const ast::Call* call = term.as<ast::Call>();
    // Unlike dotted_name, a call with arguments ends the chain.
    if (!call || !call->args.empty()) return std::nullopt;
    const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee);
    if (!dot || dot->is_call) return std::nullopt;
    std::optional<PyRefChain> chain = pyref_chain(*dot->base);
    // Segments accumulate from the PyRef outward, so the root path comes first and the outermost
    // member last.
    if (chain) chain->segments.push_back(dot->name);
    return chain;
}

std::string pyref_import_path(std::span<const std::string> segments, bool parenthesized) {
    if (segments.empty()) return "";
    const std::string& first = segments.front();
    // A parenthesized reference, or a first segment that already contains a dot, names the module
    // exactly and is returned as is.
    if (parenthesized || first.find('.') != std::string::npos) return first;
    std::string out = first;
    // Middle segments starting with a lowercase letter or "_" are taken as submodules. The last
    // segment, and everything from the first other segment onward, are left out. ["os", "path",
    // "join"] gives "os.path"; ["collections", "OrderedDict"] gives "collections".
    for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
        std::string_view seg = segments[i];
        std::size_t pos = 0;
        std::optional<char32_t> c = unicode::decode(seg, pos);
        if (!c || !(*c == '_' || unicode::is_lowercase(*c))) break;
        out += '.';
        out += seg;
    }
    return out;
}

bool is_python_builtin(std::string_view name) {
    // Python 3.8 to 3.13, sorted; "copyright", "credits", "exit", "help", "license" and "quit" come from site.
    // clang-format off
    static constexpr std::array<std::string_view, 151> kBuiltins = {
        "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "BaseExceptionGroup",
        "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning", "ChildProcessError",
        "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
        "DeprecationWarning", "EOFError", "Ellipsis", "EncodingWarning", "EnvironmentError", "Exception",
        "ExceptionGroup", "False", "FileExistsError", "FileNotFoundError", "FloatingPointError", "FutureWarning",
        "GeneratorExit", "IOError", "ImportError", "ImportWarning", "IndentationError", "IndexError",
        "InterruptedError", "IsADirectoryError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
        "ModuleNotFoundError", "NameError", "None", "NotADirectoryError", "NotImplemented", "NotImplementedError",
        "OSError", "OverflowError", "PendingDeprecationWarning", "PermissionError", "ProcessLookupError",
        "PythonFinalizationError", "RecursionError", "ReferenceError", "ResourceWarning", "RuntimeError",
        "RuntimeWarning", "StopAsyncIteration", "StopIteration", "SyntaxError", "SyntaxWarning", "SystemError",
        "SystemExit", "TabError", "TimeoutError", "True", "TypeError", "UnboundLocalError", "UnicodeDecodeError",
        "UnicodeEncodeError", "UnicodeError", "UnicodeTranslateError", "UnicodeWarning", "UserWarning",
        "ValueError", "Warning", "ZeroDivisionError", "_IncompleteInputError", "abs", "aiter", "all", "anext",
        "any", "ascii", "bin", "bool", "breakpoint", "bytearray", "bytes", "callable", "chr", "classmethod",
        "compile", "complex", "copyright", "credits", "delattr", "dict", "dir", "divmod", "enumerate", "eval",
        "exec", "exit", "filter", "float", "format", "frozenset", "getattr", "globals", "hasattr", "hash", "help",
        "hex", "id", "input", "int", "isinstance", "issubclass", "iter", "len", "license", "list", "locals", "map",
        "max", "memoryview", "min", "next", "object", "oct", "open", "ord", "pow", "print", "property", "quit",
        "range", "repr", "reversed", "round", "set", "setattr", "slice", "sorted", "staticmethod", "str", "sum",
        "super", "tuple", "type", "vars", "zip"};
    // clang-format on
    static_assert(std::is_sorted(kBuiltins.begin(), kBuiltins.end()));
    // Needs more than four bytes, so "____" does not count but "__name__" does; any such dunder is
    // treated as bound.
    bool dunder = name.size() > 4 && name.starts_with("__") && name.ends_with("__");
    return dunder || std::binary_search(kBuiltins.begin(), kBuiltins.end(), name);
}

// Precondition: segments is non-empty, since back() is read.
std::string struct_class_name(std::span<const std::string> segments) { return map_ident(segments.back()); }

}  // namespace pel::codegen
