// The limits of what Python reads, found in generated text by one scan of it:
// brackets nested too deep, lines indented too far, and too many nested
// loops, try bodies and handlers.
#include "codegen/python_limits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace pel::codegen {

namespace {

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Scans the string literal that starts at `i` (its opening quote) and returns the index just past it.
std::size_t scan_string(std::string_view text, std::size_t i, std::size_t& depth, std::size_t& deepest) {
    char quote = text[i];
    bool triple = text.substr(i, 3) == std::string(3, quote);
    bool fstring = i > 0 && (text[i - 1] == 'f' || text[i - 1] == 'F') && (i < 2 || !is_identifier_char(text[i - 2]));
    std::size_t pos = i + (triple ? 3 : 1);
    std::size_t fields = 0;  // open replacement fields of an f-string
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '\\') {
            pos += 2;
            continue;
        }
        if (fields == 0 && (triple ? text.substr(pos, 3) == std::string(3, quote) : c == quote)) {
            return pos + (triple ? 3 : 1);
        }
        if (fstring) {
            bool doubled = pos + 1 < text.size() && text[pos + 1] == c && (c == '{' || c == '}');
            if (fields == 0 && doubled) {
                pos += 2;
                continue;
            }
            if (c == '{') ++fields;
            if (c == '}' && fields > 0) --fields;
            if (fields > 0 || c == '}') {
                if (c == '{' || c == '(' || c == '[') deepest = std::max(deepest, ++depth);
                if ((c == '}' || c == ')' || c == ']') && depth > 0) --depth;
            }
        }
        ++pos;
    }
    return pos;
}

// Python's compiler refuses the twenty-first nested block.
constexpr std::size_t kPythonMaxBlocks = 20;

struct StatementLine {
    enum class Kind : std::uint8_t { Other, Try, Except, Finally, Loop, Def };
    std::size_t level;
    Kind kind;
    bool try_has_except = false;
    bool try_has_finally = false;
};

StatementLine::Kind statement_kind(std::string_view line) {
    using Kind = StatementLine::Kind;
    using namespace std::string_view_literals;
    if (!line.ends_with(':')) return Kind::Other;
    // Told apart by the first byte: most headers are `case` and `match` lines.
    switch (line.front()) {
    case 't': return line == "try:"sv ? Kind::Try : Kind::Other;
    case 'f':
        if (line == "finally:"sv) return Kind::Finally;
        return line.starts_with("for "sv) ? Kind::Loop : Kind::Other;
    case 'e': return line.starts_with("except "sv) || line == "except:"sv ? Kind::Except : Kind::Other;
    case 'w': return line.starts_with("while "sv) ? Kind::Loop : Kind::Other;
    case 'd': return line.starts_with("def "sv) ? Kind::Def : Kind::Other;
    case 'a': return line.starts_with("async def "sv) ? Kind::Def : Kind::Other;
    case 'c': return line.starts_with("class "sv) ? Kind::Def : Kind::Other;
    default: return Kind::Other;
    }
}

// The nesting of generated Python text, as one scan of it finds it.
struct TextNesting {
    std::size_t brackets = 0;          // the deepest bracket nesting (`max_bracket_depth`)
    bool too_indented = false;         // a line is indented `kPythonMaxIndent` levels or more
    std::vector<StatementLine> lines;  // the lines that begin a statement, while none is too indented
};

// The bytes that the scan does more with than step over: quotes and brackets.
// Bytes, not bools: four of them are or-ed together without a branch.
constexpr std::array<std::uint8_t, 256> kNestingBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (char c : std::string_view("\"'()[]{}")) bytes[static_cast<unsigned char>(c)] = 1;
    return bytes;
}();

TextNesting scan_nesting(std::string_view text) {
    TextNesting nesting;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        // Indented four spaces a level.
        while (text.substr(start, 4) == "    ") start += 4;
        while (start < text.size() && text[start] == ' ') ++start;
        if (start == text.size()) break;
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start && !nesting.too_indented) {
            std::size_t level = (start - i) / 4;
            nesting.too_indented = level >= kPythonMaxIndent;
            nesting.lines.push_back({level, statement_kind(text.substr(start, end - start))});
        }
        std::size_t pos = start;
        auto nesting_byte = [&](std::size_t at) { return kNestingBytes[static_cast<unsigned char>(text[at])]; };
        while (pos < end) {
            // Most bytes are neither: stepped over four at a time.
            while (pos + 4 <= end &&
                   !(nesting_byte(pos) | nesting_byte(pos + 1) | nesting_byte(pos + 2) | nesting_byte(pos + 3))) {
                pos += 4;
            }
            if (pos == end) break;
            if (!nesting_byte(pos)) {
                ++pos;
                continue;
            }
            switch (text[pos]) {
            case '"':
            case '\'':
                pos = scan_string(text, pos, depth, nesting.brackets);
                // A string literal, a docstring above all, may run over several lines.
                end = std::max(end, std::min(text.find('\n', pos), text.size()));
                continue;
            case '(':
            case '[':
            case '{': nesting.brackets = std::max(nesting.brackets, ++depth); break;
            case ')':
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
            }
            ++pos;
        }
        i = end + 1;
    }
    return nesting;
}

// How many loops, try bodies and handlers enclose the deepest statement, counted as CPython counts
// them, when that is more than Python compiles.
bool too_many_blocks(std::vector<StatementLine>& lines) {
    using Kind = StatementLine::Kind;
    // The blocks of a try depend on the clauses after its body.
    std::vector<std::size_t> last_try(kPythonMaxIndent, lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        StatementLine& line = lines[k];
        if (line.kind == Kind::Try) last_try[line.level] = k;
        std::size_t owner = last_try[line.level];
        if (owner == lines.size()) continue;
        if (line.kind == Kind::Except) lines[owner].try_has_except = true;
        if (line.kind == Kind::Finally) lines[owner].try_has_finally = true;
    }
    struct Open {
        std::size_t level;
        std::size_t blocks;  // inside this header's body
    };
    std::vector<Open> open;
    const StatementLine* try_line = nullptr;
    std::vector<const StatementLine*> try_at(kPythonMaxIndent, nullptr);
    for (const StatementLine& line : lines) {
        while (!open.empty() && open.back().level >= line.level) open.pop_back();
        std::size_t blocks = open.empty() ? 0 : open.back().blocks;
        if (line.kind == Kind::Try) try_at[line.level] = &line;
        try_line = try_at[line.level];
        bool with_finally = try_line && try_line->try_has_finally;
        switch (line.kind) {
        case Kind::Other: open.push_back({line.level, blocks}); continue;
        case Kind::Def: open.push_back({line.level, 0}); continue;
        case Kind::Loop: blocks += 1; break;
        case Kind::Try: blocks += line.try_has_except && with_finally ? 2 : 1; break;
        case Kind::Except: blocks += with_finally ? 3 : 2; break;
        case Kind::Finally: blocks += 1; break;
        }
        if (blocks > kPythonMaxBlocks) return true;
        open.push_back({line.level, blocks});
    }
    return false;
}

}  // namespace

std::size_t max_bracket_depth(std::string_view text) { return scan_nesting(text).brackets; }

std::optional<std::string> python_nesting_problem(std::string_view text) {
    TextNesting nesting = scan_nesting(text);
    if (nesting.brackets > kPythonMaxNesting) {
        return "this definition compiles to Python nested more than " + std::to_string(kPythonMaxNesting) +
               " brackets deep, which Python cannot read; split its expressions into smaller ones";
    }
    if (nesting.too_indented) {
        return "this definition compiles to Python indented " + std::to_string(kPythonMaxIndent) +
               " levels deep, which Python cannot read; split it into smaller functions";
    }
    if (too_many_blocks(nesting.lines)) {
        return "this definition compiles to Python with more than " + std::to_string(kPythonMaxBlocks) +
               " nested loops, try bodies and handlers, which Python cannot compile; split it into smaller "
               "functions";
    }
    return std::nullopt;
}

}  // namespace pel::codegen
