// Strings and interpolation, the `IO` output calls, and conditions with
// Pelorin truthiness (only nil and false are false).
#include "codegen/emit/strings.h"

#include <algorithm>
#include <array>

#include "codegen/emit/builtins.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/structs.h"
#include "codegen/state.h"
#include "codegen/text.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

constexpr std::array<std::string_view, 8> kComparisons = {"<", ">", "==", "!=", "<=", ">=", "in", "not"};
constexpr std::array<std::string_view, 10> kTypePredicates = {"is_nil",     "is_map",     "is_list",   "is_atom",
                                                              "is_tuple",   "is_float",   "is_binary", "is_integer",
                                                              "is_boolean", "is_function"};

}  // namespace

// Quotes, "#", backslashes and line feeds are refused there, a leading "{" would read as an escaped
// brace, and the colon of a lambda at the top level would start a format specifier (inside
// parentheses it is harmless, and a name such as lambda_x is no lambda).
bool breaks_fstring(std::string_view text) {
    if (text.find_first_of("\"#\n\\") != std::string_view::npos) return true;
    if (text.starts_with("{")) return true;
    return is_lambda_text(text);
}

Result<std::string> emit_string(Codegen& cg, const std::vector<ast::StrPart>& parts, Lines& pre) {
    bool interpolated = std::any_of(parts.begin(), parts.end(),
                                    [](const ast::StrPart& part) { return std::holds_alternative<ast::Interp>(part); });
    std::string out;
    if (!interpolated) {
        out += '"';
        for (const ast::StrPart& part : parts) append_escaped_py_str(out, std::get<ast::Text>(part).text, false);
        out += '"';
        return out;
    }
    OperandOrder fields(cg, pre);
    for (const ast::StrPart& part : parts) {
        const ast::Interp* interp = std::get_if<ast::Interp>(&part);
        if (!interp) continue;
        PEL_TRY(fields.add(*interp->expr));
    }
    auto text_of = [](const ast::StrPart& part) {
        const ast::Text* text = std::get_if<ast::Text>(&part);
        return text ? &text->text : nullptr;
    };
    return interpolated_text(parts, text_of, fields.texts());
}

Result<std::string> io_function(Codegen& cg, std::string_view member, bool one_value, Span at) {
    if (member == "puts") return builtin_ref(cg, "print");
    if (member == "inspect") {
        // The helper takes exactly one value; anything else would fail only when it runs.
        if (!one_value) return cg.error(at, "IO.inspect takes exactly one argument, the value to print");
        cg.record.helpers.insert("inspect");
        return std::string("_pel_inspect");
    }
    return cg.error(at, "IO." + std::string(member) + " is not supported (only IO.puts and IO.inspect)");
}

Result<std::string> emit_io_call(Codegen& cg, std::string_view member, const Call& call, Lines& pre) {
    bool one_value = call.args.size() == 1 && !call.args.front().is<ast::Pair>();
    PEL_ASSIGN(std::string function, io_function(cg, member, one_value, call.span));
    note_call(cg);
    PEL_ASSIGN(std::string args, emit_args(cg, call.args, pre, call.span));
    return function + "(" + args + ")";
}

Result<std::string> emit_bool_expr(Codegen& cg, const Term& term, Lines& pre) {
    PEL_ASSIGN(std::string text, emit_expr(cg, term, pre));
    if (is_boolean_shaped(term)) return text;
    cg.record.helpers.insert("truthy");
    return "_pel_truthy(" + text + ")";
}

bool is_boolean_shaped(const Term& term) {
    if (term.is<ast::Bool>()) return true;
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    if (!name) return false;
    if (one_of(kComparisons, *name) || one_of(kTypePredicates, *name)) return true;
    if (*name != "and" && *name != "or") return false;
    return std::all_of(call->args.begin(), call->args.end(), [](const Term& arg) { return is_boolean_shaped(arg); });
}

}  // namespace pel::codegen
