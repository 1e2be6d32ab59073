// Sigils and Python splices: `~w`, `~s`, `~r`, text sigils and `$python`
// bodies, with the expressions spliced into them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// A call of "~w", "~s", "~r", a text sigil (any other "~" name) or "$python", with one argument.
Result<std::string> emit_sigil(Codegen& cg, const std::string& name, const ast::Call& call, Lines& pre);
// One piece of a text sigil or `$python` body: literal text, or the source of one embedded expression
// written between "<%=" and "%>", trimmed of whitespace.
struct SplicePart {
    enum class Kind : std::uint8_t { Text, Splice };
    Kind kind;
    std::string text;

    friend bool operator==(const SplicePart&, const SplicePart&) = default;
};
// The pieces of a body in order; "<%%=" stands for a literal "<%=". Never fails.
std::vector<SplicePart> split_splices(std::string_view body);
// The expression of one splice of a text sigil or `$python` body. A splice of quoted code writes its
// hygienic variables as marked names ("x__pel3"), which are read back here as such variables.
Result<ast::Term> parse_splice_expr(std::string_view file, std::string_view text);
// Records the names that the raw text of a `$python` call mentions.
void note_raw_python(RawNames& raw, const ast::Call& python);

}  // namespace pel::codegen
