/*
 * Expands the macro calls inside the code splices of `$python` and text-sigil bodies, which
 * otherwise stay text until the code generator parses them. For each splice that the lexer finds,
 * expand_splices parses the code, gives it positions, passes on the quotation origin of the call,
 * and expands it in place. When any macro ran, the result is printed, parsed again, and compared
 * with prints_back, so the rewritten text means exactly the tree that was expanded. set_origins
 * pushes a call's origin into the splice's calls, and first_origin takes one back out, so that
 * positions still count from the text the quotation wrote.
 */
#include "expander/code_splices.h"

#include <optional>
#include <string>
#include <vector>

#include "diag/scoped.h"
#include "lexer/splices.h"
#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

// The calls of a splice of code that a macro's quotation wrote mean what they mean where it was written.
void set_origins(Term& term, std::uint32_t origin) {
    // Only calls whose origin is 0 get the splice's origin; a call that already has one keeps it.
    // An explicit stack, because the tree may nest deeply.
    std::vector<Term*> pending{&term};
    while (!pending.empty()) {
        Term& next = *pending.back();
        pending.pop_back();
        if (Call* call = next.as<Call>(); call && call->origin() == 0) call->set_origin(origin);
        ast::each_child(next, [&](Term& child) { pending.push_back(&child); });
    }
}

// The origin of the first call of `term` that a macro's quotation wrote; 0 when none did.
std::uint32_t first_origin(const Term& term) {
    std::vector<const Term*> pending{&term};
    while (!pending.empty()) {
        const Term& next = *pending.back();
        pending.pop_back();
        if (const Call* call = next.as<Call>(); call && call->origin() != 0) return call->origin();
        // The callback returns false so that every child is visited. Because the stack pops the
        // most recently pushed child first, "first" means first in this traversal order.
        ast::any_child(next, [&](const Term& child) {
            pending.push_back(&child);
            return false;
        });
    }
    return 0;
}

}  // namespace

bool has_splices(std::string_view name) {
    // Every name starting with '~' except these three, plus `$python`.
    return name == "$python" || (name.starts_with('~') && name != "~w" && name != "~s" && name != "~r");
}

bool prints_back(const Term& value, const Term& written) {
    // Walks both trees in lockstep with an explicit stack; positions are never compared.
    std::vector<std::pair<const Term*, const Term*>> pending{{&value, &written}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->node.index() != b->node.index()) return false;
        if (const ast::Var* var = a->as<ast::Var>()) {
            // The index check above makes this cast valid. A marked variable must read back as an
            // unmarked variable whose name is the text of the marked name.
            const ast::Var& read = *b->as<ast::Var>();
            std::string name = var->mark ? ast::marked_name_text(var->name, *var->mark) : var->name;
            if (read.mark || read.name != name) return false;
            continue;
        }
        if (const Call* call = a->as<Call>()) {
            const Call& other = *b->as<Call>();
            // Calls must agree in callee kind, argument count, and the plain name or the member
            // name and call form; the callee's base and the arguments are compared as children
            // below.
            if (call->callee.index() != other.callee.index() || call->args.size() != other.args.size()) return false;
            if (const std::string* name = call->name()) {
                if (*name != *other.name()) return false;
            } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) {
                const ast::Dot& read = std::get<ast::Dot>(other.callee);
                if (dot->name != read.name || dot->is_call != read.is_call) return false;
            }
        } else if (const ast::Pair* pair = a->as<ast::Pair>()) {
            if (pair->key != b->as<ast::Pair>()->key) return false;
        } else if (const ast::Str* str = a->as<ast::Str>()) {
            const ast::Str& read = *b->as<ast::Str>();
            if (str->parts.size() != read.parts.size()) return false;
            for (std::size_t i = 0; i < str->parts.size(); ++i) {
                // Only Text parts are compared directly; the other parts must agree in kind, and
                // their contents are compared as children.
                if (str->parts[i].index() != read.parts[i].index()) return false;
                const auto* text = std::get_if<ast::Text>(&str->parts[i]);
                if (text && text->text != std::get<ast::Text>(read.parts[i]).text) return false;
            }
        } else if (const ast::Map* map = a->as<ast::Map>()) {
            if (map->entries.size() != b->as<ast::Map>()->entries.size()) return false;
        } else if (const ast::List* list = a->as<ast::List>()) {
            if (list->items.size() != b->as<ast::List>()->items.size()) return false;
        } else if (const ast::Tuple* tuple = a->as<ast::Tuple>()) {
            if (tuple->items.size() != b->as<ast::Tuple>()->items.size()) return false;
        } else if (!(*a == *b)) {
            return false;
        }
        std::vector<const Term*> left;
        std::vector<const Term*> right;
        ast::any_child(*a, [&](const Term& child) {
            left.push_back(&child);
            return false;
        });
        ast::any_child(*b, [&](const Term& child) {
            right.push_back(&child);
            return false;
        });
        // Children are paired by position, so differing counts fail at once.
        if (left.size() != right.size()) return false;
        for (std::size_t i = 0; i < left.size(); ++i) pending.emplace_back(left[i], right[i]);
    }
    return true;
}

Status expand_splices(Expander& ex, Call& call, std::uint32_t depth) {
    std::optional<std::string> body = Term::as_plain_str(call.args.front());
    // A body that is not plain text is left as it is.
    if (!body) return ok();
    // Positions as the code generator gives them: where the code stands for a `$python` call that the
    // file holds as written, else the call's.
    bool placed = *call.name() == "$python" && call.origin() == 0;
    // Each splice is an expression, so the statement-level flag is false while this guard lives.
    auto expression_level = enter(ex.at_statement_level, false);
    std::string out;
    std::size_t pos = 0;
    std::uint32_t written_by = 0;
    for (const lexer::SpliceRange& splice : lexer::find_splices(*body)) {
        std::string_view code = std::string_view(*body).substr(splice.code_begin, splice.code_end - splice.code_begin);
        Result<Term> parsed = parser::parse_expr_str(ex.file, code);
        // What does not parse is the code generator's to report.
        if (!parsed.ok()) continue;
        Term term = std::move(*parsed);
        if (placed) {
            // Positions are mapped to where the code stands inside the `$python` text; otherwise
            // every node takes the call's span.
            ast::move_positions(term, lexer::python_body_position(*body, splice.code_begin, call.span));
        } else {
            ast::set_positions(term, call.span);
        }
        if (call.origin() != 0) set_origins(term, call.origin());
        // Expansion ids are taken from this counter, so if it has not moved, no macro ran and the
        // splice's original text is kept verbatim.
        std::uint64_t invocations = ex.next_expansion_id;
        PEL_TRY(ex.expand_in_place(term, depth));
        if (ex.next_expansion_id == invocations) continue;
        std::string printed = printer::print_expr(term);
        Result<Term> back = parser::parse_expr_str(ex.file, printed);
        // A failed reparse is reported the same way as a tree mismatch.
        if (!back.ok() || !prints_back(term, *back)) {
            return ex.error(call.span,
                            "a macro call in a splice must expand to code that reads back as the same "
                            "code when printed, and `" +
                                printed + "` does not: bind the call's value to a variable and splice the variable");
        }
        // Only the first origin found is kept, and it is used after the loop.
        if (written_by == 0) written_by = first_origin(term);
        out.append(*body, pos, splice.code_begin - pos);
        // Spaces on both sides keep the printed code from running into the text next to it.
        out += ' ';
        out += printed;
        out += ' ';
        pos = splice.code_end;
    }
    // pos is still 0 only when no splice was rewritten, so the argument is left untouched.
    if (pos == 0) return ok();
    out.append(*body, pos);
    // The argument becomes a single Text part holding the rewritten body.
    call.args.front() = Term(ast::Str{{ast::Text{std::move(out)}}});
    // The text is no longer the file's: like a quotation's, its splices stand at the call. (An
    // expansion that no quotation wrote, the caller's own code or a literal, leaves positions that
    // count from the text as rewritten.)
    if (placed && written_by != 0) call.set_origin(written_by);
    return ok();
}

}  // namespace pel::expander
