// Patterns: Python `case` patterns with the guards they need, the `=` match,
// and the conditions and bindings of comprehension generators.
//
// A list or tuple is a sequence pattern named by a temporary, its type tested
// by a guard (`[h, *t] as _pel_l0 if isinstance(_pel_l0, list)`). Python binds
// a pattern's captures as soon as the pattern matches, before its guard runs,
// so a clause whose guard fails leaves its captures behind. Where such a
// capture could overwrite a name that outlives the clause, the clause captures
// into temporaries and hands them to the user's names once it is taken.
#include "codegen/emit/patterns.h"

#include <charconv>
#include <cmath>

#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/references.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/judge/faults.h"
#include "codegen/python_limits.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/big_stack.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// What the patterns of a clause bind and read, found before they are compiled
// so that the clause can choose where its captures go.
struct PatternFacts {
    std::set<std::string> binds;      // Python names of the captured variables
    std::set<std::string> pin_reads;  // Python names read by pinned expressions
    bool needs_guard = false;         // a list, a tuple, a pin or a repeated variable
};

// Every variable mentioned anywhere in the term: more than it reads, which is safe here.
void collect_var_names(const Term& term, std::set<std::string>& out) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (var->name != "_") out.insert(hygienic_name(var->name, var->mark));
        return;
    }
    any_child(term, [&](const Term& child) {
        collect_var_names(child, out);
        return false;
    });
}

// A whole number is written as an integer, which Python compares with a float exactly: where the
// shortest digits are not the double's exact value (1e23 is 99999999999999991611392), the pattern
// stays a float literal so that it still matches.
std::string float_pattern_text(double value) {
    std::string text = ast::plain_float_text(value);
    if (text.find('.') != std::string::npos || std::fabs(value) < 0x1p53) return text;
    char exact[400];  // a double's integer digits: at most 309 and the sign
    auto res = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, 0);
    if (std::string_view(exact, static_cast<std::size_t>(res.ptr - exact)) != text) text += ".0";
    return text;
}

// Walks the parts of a pattern that bind or test: `visit.var` for each variable in a binding
// place, `visit.sequence` for a list or tuple, `visit.pin` for each `^` call.
template <class Visit>
void walk_pattern(const Term& pattern, Visit& visit) {
    if (const ast::Var* var = pattern.as<ast::Var>()) {
        if (var->name != "_") visit.var(*var);
    } else if (const ast::List* list = pattern.as<ast::List>()) {
        visit.sequence();
        for (const Term& item : list->items) walk_pattern(item, visit);
    } else if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        visit.sequence();
        for (const Term& item : tuple->items) walk_pattern(item, visit);
    } else if (const ast::Map* map = pattern.as<ast::Map>()) {
        for (const ast::MapEntry& entry : map->entries) walk_pattern(entry.value, visit);
    } else if (const ast::Pair* pair = pattern.as<ast::Pair>()) {
        walk_pattern(*pair->value, visit);
    } else if (const Call* call = pattern.as<Call>()) {
        if (call->is_named("when") && !call->args.empty()) {
            walk_pattern(call->args.front(), visit);  // a guarded clause head binds nothing in its guard
            return;
        }
        if (!call->is_named("^")) {
            for (const Term& arg : call->args) walk_pattern(arg, visit);
            return;
        }
        visit.pin(*call);
    }
}

void scan_pattern(const Term& pattern, PatternFacts& facts) {
    struct Scan {
        PatternFacts& facts;
        void var(const ast::Var& var) {
            if (!facts.binds.insert(hygienic_name(var.name, var.mark)).second) facts.needs_guard = true;
        }
        void sequence() { facts.needs_guard = true; }
        void pin(const Call& call) {
            facts.needs_guard = true;
            for (const Term& arg : call.args) collect_var_names(arg, facts.pin_reads);
        }
    } scan{facts};
    walk_pattern(pattern, scan);
}

bool intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& name : a) {
        if (b.count(name)) return true;
    }
    return false;
}

// Redirects, in place, the variables whose Python name the map holds.
void rename_vars(Term& term, const std::map<std::string, std::string>& names) {
    if (ast::Var* var = term.as<ast::Var>()) {
        auto it = names.find(hygienic_name(var->name, var->mark));
        if (it != names.end()) *var = ast::Var{it->second, std::nullopt};
    } else if (ast::Str* str = term.as<ast::Str>()) {
        for (ast::StrPart& part : str->parts) {
            if (ast::Interp* interp = std::get_if<ast::Interp>(&part)) rename_vars(*interp->expr, names);
        }
    } else if (ast::List* list = term.as<ast::List>()) {
        for (Term& item : list->items) rename_vars(item, names);
    } else if (ast::Tuple* tuple = term.as<ast::Tuple>()) {
        for (Term& item : tuple->items) rename_vars(item, names);
    } else if (ast::Map* map = term.as<ast::Map>()) {
        for (ast::MapEntry& entry : map->entries) {
            rename_vars(entry.key, names);
            rename_vars(entry.value, names);
        }
    } else if (ast::Pair* pair = term.as<ast::Pair>()) {
        rename_vars(*pair->value, names);
    } else if (Call* call = term.as<Call>()) {
        if (ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) rename_vars(*dot->base, names);
        if (ast::Apply* apply = std::get_if<ast::Apply>(&call->callee)) rename_vars(*apply->fn, names);
        for (Term& arg : call->args) rename_vars(arg, names);
    }
}

// A negative numeric literal, which the parser writes as unary minus of a number.
const Term* negated_operand(const Call& call) {
    if (!call.is_named("-") || call.args.size() != 1) return nullptr;
    const Term& operand = call.args.front();
    return operand.is<ast::Int>() || operand.is<ast::Float>() ? &operand : nullptr;
}

const Term* negated_number(const Term& term) {
    const Call* call = term.as<Call>();
    return call ? negated_operand(*call) : nullptr;
}

const ast::Int* negated_int(const Term& term) {
    const Term* number = negated_number(term);
    return number ? number->as<ast::Int>() : nullptr;
}

// The patterns of one clause, compiled with one set of bindings so that a
// variable repeated anywhere in them becomes an equality test.
struct PatternCompiler {
    Codegen& cg;
    Lines& guards;
    bool to_temps = false;
    std::map<std::string, std::string> bound;  // `hygienic_name` -> the Python name the pattern captures
    Lines moves;                               // "name = temporary", in binding order

    PatternCompiler(Codegen& cg, Lines& guards) : cg(cg), guards(guards) {}

    std::string take_tmp(std::string_view prefix) { return cg.scratch.temps[cg.fresh_tmp(prefix)]; }

    Result<std::string> compile(const Term& pattern) {
        if (stack_nearly_exhausted()) return cg.error_at_term(pattern, nested_too_deeply);
        if (pattern.is<ast::Int>() || pattern.is<ast::Float>()) return number(pattern, "");
        if (const ast::Bool* b = pattern.as<ast::Bool>()) return std::string(b->value ? "True" : "False");
        if (pattern.is<ast::Nil>()) return std::string("None");
        if (pattern.is<ast::Str>()) {
            std::optional<std::string> text = Term::as_plain_str(pattern);
            if (!text) return cg.error({}, "interpolated strings are not valid patterns");
            return py_str_lit(*text);
        }
        if (const ast::Atom* atom = pattern.as<ast::Atom>()) return py_str_lit(atom->name);
        if (const ast::Var* var = pattern.as<ast::Var>()) return capture(*var);
        if (const ast::List* list = pattern.as<ast::List>()) return list_pattern(*list);
        if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) return tuple_pattern(*tuple);
        if (const ast::Map* map = pattern.as<ast::Map>()) return map_pattern(*map);
        if (const Call* call = pattern.as<Call>()) return call_pattern(*call);
        if (pattern.is<ast::PyRef>()) return cg.error({}, "module references are not valid patterns");
        if (pattern.is<ast::Alias>()) return cg.error({}, "module names are not valid patterns");
        return cg.error({}, "a keyword pair is not a valid pattern here");
    }

    Result<std::string> number(const Term& literal, std::string_view sign) {
        if (const ast::Int* i = literal.as<ast::Int>()) return std::string(sign) + std::to_string(i->value);
        double value = literal.as<ast::Float>()->value;
        if (!std::isfinite(value)) {
            return cg.error_at_term(literal, "infinite and NaN floats are not valid patterns");
        }
        return std::string(sign) + float_pattern_text(value);
    }

    Result<std::string> capture(const ast::Var& var) {
        if (var.name == "_") return std::string("_");
        std::string hygienic = hygienic_name(var.name, var.mark);
        std::string name = hygienic;
        name_variable(cg, name);
        note_bind(cg, name);
        if (auto seen = bound.find(hygienic); seen != bound.end()) {
            // Python refuses a name captured twice in one pattern: the repeat is an equality test.
            std::string tmp = take_tmp("eq");
            guards.push_back(tmp + " == " + seen->second);
            return tmp;
        }
        if (!to_temps) {
            bound.emplace(std::move(hygienic), name);
            return name;
        }
        std::string tmp = take_tmp("v");
        bound.emplace(std::move(hygienic), tmp);
        moves.push_back(name + " = " + tmp);
        return tmp;
    }

    Result<std::string> list_pattern(const ast::List& list) {
        const Call* cons = list.items.empty() ? nullptr : list.items.back().call_named("|");
        if (cons && cons->args.size() != 2) cons = nullptr;
        std::size_t plain_count = list.items.size() - (cons ? 1 : 0);
        Lines parts;
        for (std::size_t i = 0; i < plain_count; ++i) {
            const ast::Pair* pair = list.items[i].as<ast::Pair>();
            if (pair && cons) return cg.error({}, "a keyword pair is not a valid pattern here");
            if (!pair) {
                PEL_ASSIGN(std::string text, compile(list.items[i]));
                parts.push_back(std::move(text));
                continue;
            }
            // A keyword list is a list of two-element tuples.
            PEL_ASSIGN(std::string value, compile(*pair->value));
            parts.push_back("(" + py_str_lit(pair->key) + ", " + value + ")");
        }
        if (cons && plain_count + 1 > kPythonMaxStarredBefore) {
            return cg.error(cons->span, "a cons pattern takes at most " + std::to_string(kPythonMaxStarredBefore) +
                                            " elements before `|`, as Python's match does, and this one has " +
                                            std::to_string(plain_count + 1));
        }
        if (cons) {
            PEL_ASSIGN(std::string head, compile(cons->args[0]));
            parts.push_back(std::move(head));
            const ast::Var* tail = cons->args[1].as<ast::Var>();
            if (!tail) return cg.error(cons->span, "the tail of a cons pattern must be a variable or _");
            PEL_ASSIGN(std::string tail_text, capture(*tail));
            parts.push_back("*" + tail_text);
        }
        return typed_sequence("[" + join(parts, ", ") + "]", "l", "list");
    }

    Result<std::string> tuple_pattern(const ast::Tuple& tuple) {
        Lines parts;
        for (const Term& item : tuple.items) {
            if (item.is<ast::Pair>()) return cg.error({}, "a keyword pair is not a valid pattern here");
            PEL_ASSIGN(std::string text, compile(item));
            parts.push_back(std::move(text));
        }
        std::string inner = parts.size() == 1 ? parts.front() + "," : join(parts, ", ");
        return typed_sequence("(" + inner + ")", "t", "tuple");
    }

    // A sequence pattern named by a fresh temporary, whose guard tests the sequence's type: a Python
    // sequence pattern alone matches lists and tuples alike.
    std::string typed_sequence(const std::string& pattern, std::string_view prefix, std::string_view type) {
        std::string tmp = take_tmp(prefix);
        std::string isinstance = builtin_ref(cg, "isinstance");
        guards.push_back(isinstance + "(" + tmp + ", " + builtin_ref(cg, type) + ")");
        return pattern + " as " + tmp;
    }

    Result<std::string> map_key(const Term& key) {
        if (key.is<ast::Int>()) return number(key, "");
        if (const ast::Int* negative = negated_int(key)) return "-" + std::to_string(negative->value);
        if (std::optional<std::string> text = Term::as_plain_str(key)) return py_str_lit(*text);
        if (const ast::Atom* atom = key.as<ast::Atom>()) return py_str_lit(atom->name);
        return cg.error({}, "map pattern keys must be literals");
    }

    Result<std::string> map_pattern(const ast::Map& map) {
        Lines entries;
        std::set<std::string> keys;
        for (const ast::MapEntry& entry : map.entries) {
            PEL_ASSIGN(std::string key, map_key(entry.key));
            // Python refuses a mapping pattern that names a key twice (also an atom and a string of one text).
            if (!keys.insert(key).second) return cg.error({}, "a map pattern names the key " + key + " twice");
            PEL_ASSIGN(std::string value, compile(entry.value));
            entries.push_back(key + ": " + value);
        }
        return "{" + join(entries, ", ") + "}";
    }

    Result<std::string> struct_pattern(const Call& call) {
        const ast::Alias* alias = call.args.empty() ? nullptr : call.args[0].as<ast::Alias>();
        if (!alias) return cg.error(call.span, "struct patterns need a module name");
        const ast::List* fields = call.args.size() < 2 ? nullptr : call.args[1].as<ast::List>();
        if (!fields) return cg.error(call.span, "struct patterns need field: pattern pairs");
        std::vector<std::string> full = cg.decls.resolve_alias(*alias);
        PEL_TRY(check_module_known(cg, full, call.span));
        PEL_TRY(check_struct_fields(cg, full, call.args[1], call.span, StructUse::Pattern));
        std::string class_ref = struct_ref(cg, *alias);
        Lines parts;
        std::set<std::string> names;
        for (const Term& item : fields->items) {
            const ast::Pair* pair = item.as<ast::Pair>();
            if (!pair) continue;
            std::string field = map_ident(pair->key);
            if (!names.insert(python_identity(field)).second) {
                return cg.error(call.span, "a struct pattern names the field " + pair->key + " twice");
            }
            PEL_ASSIGN(std::string value, compile(*pair->value));
            parts.push_back(field + "=" + value);
        }
        return class_ref + "(" + join(parts, ", ") + ")";
    }

    Result<std::string> pin(const Call& call) {
        std::string tmp = take_tmp("pin");
        Lines pre;
        PEL_ASSIGN(std::string value, emit_expr(cg, call.args.front(), pre));
        if (!pre.empty()) return cg.error(call.span, "pin expressions must be simple expressions");
        guards.push_back(tmp + " == " + value);
        return tmp;
    }

    Result<std::string> call_pattern(const Call& call) {
        if (call.is_named("^") && call.args.size() == 1) return pin(call);
        if (call.is_named("%struct%")) return struct_pattern(call);
        if (const Term* literal = negated_operand(call)) return number(*literal, "-");
        return cg.error(call.span, "this expression is not a valid pattern");
    }
};

}  // namespace

void pattern_binds(const Term& pattern, std::set<std::string>& names) {
    struct Binds {
        std::set<std::string>& names;
        void var(const ast::Var& var) { names.insert(hygienic_name(var.name, var.mark)); }
        void sequence() {}
        void pin(const Call&) {}
    } binds{names};
    walk_pattern(pattern, binds);
}

Result<std::string> compile_pattern(Codegen& cg, const Term& pattern, Lines& guards) {
    PatternCompiler compiler(cg, guards);
    return compiler.compile(pattern);
}

Result<ClauseMatch> compile_clause(Codegen& cg, std::span<const TermRef> patterns, const Term* guard,
                                   const std::set<std::string>* outer_names) {
    ClauseMatch match;
    PatternCompiler compiler(cg, match.guards);
    PatternFacts facts;
    for (const Term& pattern : patterns) scan_pattern(pattern, facts);
    if (guard || facts.needs_guard) {
        // A pin reads the value from before the clause, so it needs temporaries only when that
        // name is bound outside it; a name that only this clause binds is compared with its capture.
        compiler.to_temps = !outer_names || intersects(facts.binds, *outer_names);
    }
    for (const Term& pattern : patterns) {
        PEL_ASSIGN(std::string text, compiler.compile(pattern));
        match.patterns.push_back(std::move(text));
    }
    if (guard) {
        Lines pre;
        std::optional<Term> renamed;
        if (compiler.to_temps) {
            renamed = *guard;
            rename_vars(*renamed, compiler.bound);
        }
        PEL_ASSIGN(std::string text, emit_bool_expr(cg, renamed ? *renamed : *guard, pre));
        if (!pre.empty()) return cg.error_at_term(*guard, "guards must be simple boolean expressions");
        match.guards.push_back(std::move(text));
    }
    match.moves = std::move(compiler.moves);
    return match;
}

std::set<std::string> case_outer_names(const Codegen& cg, std::span<const Term* const> heads) {
    std::set<std::string> outer;
    // Outside a function (a module constant) every capture is a module global, taken or not.
    if (!cg.scratch.fn_frame) return outer;
    // A name that only the clause heads of other cases bind is out of scope outside those clauses.
    std::set<std::string> own;
    for (const Term* head : heads) pattern_binds(*head, own);
    for (const std::string& name : own) {
        bool lasting = cg.scratch.fn_frame->lasting_binds.contains(name);
        for (const std::set<std::string>& enclosing : cg.scratch.fn_frame->clause_binds) {
            lasting = lasting || enclosing.contains(name);
        }
        if (lasting) outer.insert(name);
    }
    return outer;
}

Status emit_match(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    if (call.args.size() != 2)
        return cg.error(call.span, "a match needs a pattern on the left and a value on the right");
    const Term& left = call.args[0];
    Lines pre;
    PEL_ASSIGN(std::string value, emit_expr(cg, call.args[1], pre));
    for (std::string& line : pre) out.push_back(std::move(line));
    if (const ast::Var* var = left.as<ast::Var>()) {
        std::string target = var->name == "_" ? cg.scratch.temps[cg.fresh_tmp("tmp")] : variable_name(cg, *var);
        if (var->name != "_") note_bind(cg, target);
        out.push_back(target + " = " + value);
        finish_value(cg, target, mode, index, out);
        return ok();
    }
    std::string subject = cg.scratch.temps[cg.fresh_tmp("val")];
    out.push_back(subject + " = " + value);
    // A failed match raises, so its captures need protecting only from its own pins, which read
    // the values from before the match.
    PatternFacts facts;
    scan_pattern(left, facts);
    PEL_ASSIGN(ClauseMatch match, compile_clause(cg, std::array<TermRef, 1>{left}, nullptr, &facts.pin_reads));
    std::string error_class = match_error_ref(cg);
    std::string repr = builtin_ref(cg, "repr");
    std::string case_line = "    case " + match.patterns.front();
    if (!match.guards.empty()) case_line += " if " + join(match.guards, " and ");
    out.push_back("match " + subject + ":");
    out.push_back(case_line + ":");
    if (match.moves.empty()) out.push_back("        pass");
    for (const std::string& move : match.moves) out.push_back("        " + move);
    out.push_back("    case _:");
    out.push_back("        raise " + error_class + "(\"no match of right-hand side value: \" + " + repr + "(" +
                  subject + "))");
    finish_value(cg, subject, mode, index, out);
    return ok();
}

namespace {

// A list or tuple generator pattern: the type and length test, then each element at its index.
Status comp_sequence(Codegen& cg, const std::vector<Term>& items, std::string_view type, const std::string& access,
                     Lines& conditions, std::vector<std::pair<std::string, std::string>>& bindings) {
    std::string isinstance = builtin_ref(cg, "isinstance");
    std::string type_ref = builtin_ref(cg, type);
    std::string len = builtin_ref(cg, "len");
    conditions.push_back(isinstance + "(" + access + ", " + type_ref + ") and " + len + "(" + access +
                         ") == " + std::to_string(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        PEL_TRY(comp_pattern(cg, items[i], access + "[" + std::to_string(i) + "]", conditions, bindings));
    }
    return ok();
}

}  // namespace

Status comp_pattern(Codegen& cg, const Term& pattern, std::string_view access, Lines& conditions,
                    std::vector<std::pair<std::string, std::string>>& bindings) {
    std::string a(access);
    if (const ast::Int* i = pattern.as<ast::Int>()) {
        conditions.push_back(a + " == " + std::to_string(i->value));
    } else if (const ast::Int* negative = negated_int(pattern)) {
        conditions.push_back(a + " == -" + std::to_string(negative->value));
    } else if (const ast::Bool* b = pattern.as<ast::Bool>()) {
        conditions.push_back(a + " is " + (b->value ? "True" : "False"));
    } else if (pattern.is<ast::Nil>()) {
        conditions.push_back(a + " is None");
    } else if (pattern.is<ast::Str>()) {
        std::optional<std::string> text = Term::as_plain_str(pattern);
        if (!text) return cg.error({}, "interpolated strings are not comprehension patterns (LDR-0020-R002)");
        conditions.push_back(a + " == " + py_str_lit(*text));
    } else if (const ast::Atom* atom = pattern.as<ast::Atom>()) {
        conditions.push_back(a + " == " + py_str_lit(atom->name));
    } else if (const ast::Var* var = pattern.as<ast::Var>()) {
        // `_` alone binds nothing; `_name` binds as it does in a function head.
        if (var->name != "_") bindings.emplace_back(hygienic_name(var->name, var->mark), a);
    } else if (const ast::List* list = pattern.as<ast::List>()) {
        return comp_sequence(cg, list->items, "list", a, conditions, bindings);
    } else if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        return comp_sequence(cg, tuple->items, "tuple", a, conditions, bindings);
    } else {
        return cg.error_at_term(pattern, "this pattern is not supported in a comprehension generator (LDR-0020-R002)");
    }
    return ok();
}

}  // namespace pel::codegen
