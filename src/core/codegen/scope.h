// Scope analysis of terms: the names that patterns, bodies and anonymous
// functions bind and read, found by walking the tree before its code is
// emitted. Names are Python names (`hygienic_name`) unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "ast/ast.h"
#include "codegen/declarations.h"
#include "diag/diag.h"

namespace pel::codegen {

// The source names of a pattern's variables, those not starting with "_".
void collect_vars(const ast::Term& pattern, std::set<std::string>& names);
// The names that a pattern binds; a guard and a pin bind nothing.
void pattern_binds(const ast::Term& pattern, std::set<std::string>& names);
// The names read by the pinned expressions inside a pattern.
void pattern_pin_reads(const ast::Term& pattern, std::set<std::string>& names);
// The names that a term reads, capture placeholders excepted; the variables of `$python` splices and
// sigil splices count.
void scope_reads(const ast::Term& term, std::set<std::string>& names);
// The names that the statements of a body bind, each also counted once per place that binds it: each
// pattern of `=`, `<-` and `->`. Anonymous functions and quotations keep theirs.
void scope_binders(const ast::Term& term, std::set<std::string>& names, std::map<std::string, std::size_t>& counts);
// The names that a body binds for the rest of its block rather than for one clause: the patterns of
// `=` and the variables of rescue clauses; anonymous functions and quotations keep theirs.
void sequential_binds(const ast::Term& term, std::set<std::string>& names);
// The names that the clauses of an anonymous function read and do not bind: a binding inside a
// branch holds only there, a comprehension's pattern bindings only inside it.
std::set<std::string> fn_free_vars(std::span<const ast::Term> clauses);
// A read of a variable where nothing can have bound it yet.
struct EarlyRead {
    std::string name;  // by `hygienic_name`
    Span at;           // of the innermost call around the read that has a position
    bool by_fn;        // an anonymous function or a capture that reads it where it is made
};
// The names that one clause of a function binds: its parameters (`pattern_binds`) and its body
// (`scope_binders`).
struct ClauseBinds {
    std::set<std::string> params;
    std::set<std::string> body;

    bool binds(const std::string& name) const { return params.contains(name) || body.contains(name); }
};
// The first read, in the order the code of `clauses` runs (`binds` holds what each binds), of one of
// `locals` (the captures and every name of `binds`) that neither the captures, nor the clause's
// parameters, nor code that ran before can have bound. A binding in an earlier clause or branch
// counts, whether or not it ran. In a body that a tail self-call restarts (`loop`), what an earlier
// pass bound counts too: code inside a branch is not searched, nor a read of a name that another
// clause binds. `at` places a read in a parameter pattern.
std::optional<EarlyRead> first_early_read(std::span<const Clause> clauses, std::span<const ClauseBinds> binds,
                                          std::span<const std::string> captures, const std::set<std::string>& locals,
                                          bool loop, Span at);
// The largest capture placeholder number (`&3` gives 3) in the term, 0 when there is none.
std::uint64_t max_placeholder(const ast::Term& term);
// A copy of the term in which each placeholder `&N` is the variable "_pel_capN", without a hygiene mark.
ast::Term rename_placeholders(const ast::Term& term);

// `&name/arity` or `&:name/arity`: a capture that names a function, whose name is no variable's.
bool names_function_by_arity(const ast::Call& call);

// The position of a term: a call's span, 0:0 for everything else.
inline Span span_of(const ast::Term& term) {
    const ast::Call* call = term.as<ast::Call>();
    return call ? call->span : Span{};
}

}  // namespace pel::codegen
