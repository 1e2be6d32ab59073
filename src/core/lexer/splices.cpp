/*
 * Finds the `<%= code %>` splices of a body by byte offset, and maps an offset in a `$python(...)`
 * body back to a line and column in its file by stepping through the body one character at a time.
 */
#include "lexer/splices.h"

#include "unicode/unicode.h"

namespace pel::lexer {

// Traced with the `$` at line L, column C and the body `a\nbc` up to offset 3: the walk starts at
// column C + 8, `a` moves it to C + 9, the line feed moves to line L + 1, column 1, and `b` to
// column 2. A byte that does not decode counts as one character.
Span python_body_position(std::string_view body, std::size_t offset, Span call) {
    constexpr std::uint32_t opening = 8;  // "$python("
    Span at{call.line, call.col + opening};
    std::size_t pos = 0;
    while (pos < offset && pos < body.size()) {
        bool newline = body[pos] == '\n';
        if (!unicode::decode(body, pos)) ++pos;
        at = newline ? Span{at.line + 1, 1} : Span{at.line, at.col + 1};
    }
    return at;
}

// Each `<%` is classified by what follows it. `%=` makes `<%%=` literal and skips four bytes;
// anything other than `=` skips two; `=` opens a splice that the next `%>` closes. In `a<%= x %>b`
// the range is open 1, code_begin 4, code_end 7, and the search resumes at 9.
std::vector<SpliceRange> find_splices(std::string_view body) {
    constexpr std::string_view open_mark = "<%=";
    constexpr std::string_view close_mark = "%>";
    std::vector<SpliceRange> splices;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = body.find("<%", pos);
        if (open == std::string_view::npos) return splices;
        std::string_view after = body.substr(open + 2);
        if (after.starts_with("%=")) {
            pos = open + 4;
            continue;
        }
        if (!after.starts_with("=")) {
            pos = open + 2;
            continue;
        }
        std::size_t code = open + open_mark.size();
        std::size_t close = body.find(close_mark, code);
        // Without a "%>" further on, no later "<%=" opens a splice either.
        if (close == std::string_view::npos) return splices;
        splices.push_back({open, code, close});
        pos = close + close_mark.size();
    }
}

}  // namespace pel::lexer
