// Function lints: variables bound and never read, variables read and bound
// nowhere, and clauses that an earlier catch-all clause of the same arity
// leaves unreachable. All three are warnings; none stops compilation. A
// variable read where nothing can have bound it yet is an error.
#include "codegen/emit/lints.h"

#include <algorithm>

#include "codegen/emit/functions.h"
#include "codegen/emit/statements.h"
#include "codegen/scope.h"
#include "codegen/state.h"

namespace pel::codegen {

using ast::Term;

namespace {

// Hygienic names come from macros and "_" names say "unused on purpose": neither is reported.
bool is_exempt(const std::string& name) { return name.starts_with("_") || name.find("__pel") != std::string::npos; }

std::string label_of(const FnDef& fn, std::string_view arity_text) {
    if (is_lifted_fn_name(fn.name)) return std::string(kAnonymousFnLabel);
    std::string label = fn.name;
    label += '/';
    label += arity_text;
    return label;
}

// The name that the Python `import` line of an import entry binds: the alias after " as ", else the
// first segment of the module path.
std::string imported_name(std::string_view entry) {
    std::size_t as = entry.find(" as ");
    if (as == std::string_view::npos) return std::string(entry.substr(0, entry.find('.')));
    std::string_view alias = entry.substr(as + 4);
    return std::string(alias.substr(0, alias.find(" as ")));
}

// Brought up to date only when the module's functions or imports grew, so that a module of many
// functions does not rebuild it for each one.
const std::set<std::string>& known_names(Codegen& cg) {
    KnownNames& known = cg.scratch.known_names;
    if (known.functions != cg.decls.functions.size()) {
        for (const FnKey& key : cg.decls.functions) known.names.insert(map_ident(key.first));
        known.functions = cg.decls.functions.size();
    }
    if (known.imports != cg.record.py_imports.size()) {
        for (const std::string& entry : cg.record.py_imports) known.names.insert(imported_name(entry));
        known.imports = cg.record.py_imports.size();
    }
    return known.names;
}

std::set<std::string> names_read(const FnDef& fn) {
    std::set<std::string> read;
    for (const Clause& clause : fn.clauses) {
        for (const Term& param : clause.params) pattern_pin_reads(param, read);
        if (clause.guard) scope_reads(*clause.guard, read);
        scope_reads(clause.body, read);
    }
    return read;
}

// A clause that takes every argument: no guard, and distinct variables (or `_`) for parameters. A
// variable written twice is an equality test, so such a clause does not take everything.
bool matches_everything(const Clause& clause) {
    if (clause.guard) return false;
    std::set<std::string> names;
    for (const Term& param : clause.params) {
        const ast::Var* var = param.as<ast::Var>();
        if (!var) return false;
        if (var->name != "_" && !names.insert(hygienic_name(var->name, var->mark)).second) return false;
    }
    return true;
}

void warn_unreachable_clauses(Codegen& cg, const FnDef& fn, const std::string& label) {
    // By arity, and in written order within one: the clauses sit in order in `fn.clauses`.
    std::vector<const Clause*> by_arity;
    by_arity.reserve(fn.clauses.size());
    for (const Clause& clause : fn.clauses) by_arity.push_back(&clause);
    std::sort(by_arity.begin(), by_arity.end(), [](const Clause* a, const Clause* b) {
        return a->params.size() != b->params.size() ? a->params.size() < b->params.size() : a < b;
    });
    for (auto group = by_arity.begin(); group != by_arity.end();) {
        std::size_t arity = (*group)->params.size();
        auto end =
            std::find_if(group, by_arity.end(), [&](const Clause* clause) { return clause->params.size() != arity; });
        auto catch_all = std::find_if(group, end, [](const Clause* clause) { return matches_everything(*clause); });
        if (catch_all != end && catch_all + 1 != end) {
            cg.record.warnings.push_back(cg.error(fn.span, "clause " + std::to_string(catch_all - group + 1) + " of " +
                                                               label + " already matches every argument; the " +
                                                               std::to_string(end - catch_all - 1) +
                                                               " clause(s) after it can never run (LDR-0022-R003)"));
        }
        group = end;
    }
}

}  // namespace

std::set<std::string> lint_function(Codegen& cg, const FnDef& fn, std::string_view arity_text,
                                    std::span<const ClauseBinds> binds) {
    std::set<std::string> captures(fn.captures.begin(), fn.captures.end());
    std::set<std::string> bound = captures;
    for (const ClauseBinds& clause : binds) {
        bound.insert(clause.params.begin(), clause.params.end());
        bound.insert(clause.body.begin(), clause.body.end());
    }
    std::set<std::string> read = names_read(fn);
    std::string label = label_of(fn, arity_text);

    for (const std::string& name : bound) {
        if (is_exempt(name) || captures.contains(name) || read.contains(name)) continue;
        cg.record.warnings.push_back(
            cg.error(fn.span, "variable " + name + " is bound but never used in " + label +
                                  "; prefix it with _ to keep the intent visible (LDR-0022-R002)"));
    }
    if (cg.decls.star_imports.empty()) {
        for (const std::string& name : read) {
            if (is_exempt(name) || bound.contains(name)) continue;
            // Unbound, `raise` is the statement that re-raises, not a variable; and Python binds its
            // built-ins in every module: `map(abs, xs)` reads one.
            if (name == kRaiseVariable || known_names(cg).contains(name) || is_python_builtin(name)) continue;
            cg.record.warnings.push_back(
                cg.error(fn.span, "variable " + name + " is never bound in " + label +
                                      ": this is a guaranteed NameError at runtime (LDR-0022-R001)"));
        }
    }
    warn_unreachable_clauses(cg, fn, label);
    return bound;
}

Status check_read_order(const Codegen& cg, const FnDef& fn, std::string_view arity_text,
                        std::span<const ClauseBinds> binds, const std::set<std::string>& scope, bool loop) {
    std::optional<EarlyRead> early = first_early_read(fn.clauses, binds, fn.captures, scope, loop, fn.span);
    if (!early) return ok();
    std::string message = "variable " + early->name + " is read before it is bound in " + label_of(fn, arity_text);
    if (early->by_fn) message += ": an anonymous function takes the values of the variables it reads when it is made";
    return cg.error(early->at, std::move(message));
}

}  // namespace pel::codegen
