// Expressions: the Python text of every term in expression position, member
// access, argument lists and attribute names.
#include "codegen/emit/expressions.h"

#include <cmath>
#include <map>

#include "codegen/emit/builtins.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/references.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/big_stack.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

// Builds the name "_pel_" + prefix + counter and stores it in scratch.temps. It returns the name's
// index, which stays valid after later push_backs, where a reference into the vector might not.
// For example, prefix "tmp" with tmp_counter 3 yields "_pel_tmp3" and leaves the counter at 4.
std::size_t Codegen::fresh_tmp(std::string_view prefix) {
    std::string name = "_pel_";
    name += prefix;
    name += std::to_string(scratch.tmp_counter++);
    scratch.temps.push_back(std::move(name));
    return scratch.temps.size() - 1;
}

// The first entry whose text after " as " equals `name` wins, and the text before " as " is
// returned. For example, "collections.abc as abc" with name "abc" gives "collections.abc". Entries
// without " as " are skipped. The view points into the entry held by cg.decls.
std::optional<std::string_view> pyimport_alias_module(const Codegen& cg, std::string_view name) {
    for (const auto& [entry, at] : cg.decls.pyimport_lines) {
        std::size_t as = entry.find(" as ");
        if (as != std::string::npos && std::string_view(entry).substr(as + 4) == name) {
            return std::string_view(entry).substr(0, as);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ambiguous_python_reference(const Codegen& cg, std::string_view first,
                                                      std::string_view quoted) {
    std::optional<std::string_view> module = pyimport_alias_module(cg, first);
    // Returns no problem when no alias binds `first`, when the alias names the module after itself
    // (as in "json as json"), or when `first` is no standard-library module.
    if (!module || *module == first || !is_stdlib_module(first)) return std::nullopt;
    // `pyimport collections.abc, as: abc` calls the module by its own last name.
    if (module->substr(module->rfind('.') + 1) == first) return std::nullopt;
    // Only the root of the aliased module is checked against the standard library, so "os.path" is
    // judged by "os".
    if (!is_stdlib_module(module->substr(0, module->find('.')))) return std::nullopt;
    std::string alias(first);
    // The message quotes the reference as written, then the alias and its module twice, so the
    // user sees both readings.
    return "`" + std::string(quoted) + "` reads " + alias + ", which `pyimport " + std::string(*module) +
           ", as: " + alias + "` makes the module " + std::string(*module) + ", while " + alias +
           " also names a module of Python's standard library that the reference may mean; choose another "
           "name after as:";
}

// An import of a name that a `pyimport ... as:` line binds already would take the alias's place.
bool import_python_module(Codegen& cg, const std::string& path) {
    // The first dotted name decides whether an alias binds the reference. For "os.path" that is
    // "os".
    std::string_view first = std::string_view(path).substr(0, path.find('.'));
    // An aliased root records no import: the reference reads the program's own binding instead.
    if (pyimport_alias_module(cg, first)) return true;
    cg.record.py_imports.insert(path);
    return false;
}

namespace {

// OperandOrder hoists into `pre` whatever must run before later operands. args_text then pairs
// each argument with its text in order.
Result<std::string> emit_call_args(Codegen& cg, std::span<const Term> args, Lines& pre, Span at, KeywordKeys keys) {
    OperandOrder order(cg, pre);
    PEL_TRY(order.add_args(args, at, keys));
    return args_text(args, order.texts(), keys);
}

Result<std::string> emit_list(Codegen& cg, const ast::List& list, Lines& pre) {
    OperandOrder order(cg, pre);
    // Each item adds exactly one text: a pair adds only its value. This keeps texts[i] matched to
    // list.items[i] in the loop below.
    for (const Term& item : list.items) {
        if (const ast::Pair* pair = item.as<ast::Pair>()) {
            PEL_TRY(order.add(*pair->value));
            continue;
        }
        if (const Call* cons = item.call_named("|")) {
            // The cons form `|` is refused here before any of its operands are emitted.
            return cg.error(cons->span, "cons expressions are only valid in patterns; build lists with [head] ++ tail");
        }
        PEL_TRY(order.add(item));
    }
    std::vector<std::string>& items = order.texts();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A keyword list is a list of pairs.
        const ast::Pair* pair = list.items[i].as<ast::Pair>();
        // For example, the item `a: 1` becomes "(" + the key as a Python string literal + ", 1)".
        if (pair) items[i] = "(" + py_str_lit(pair->key) + ", " + items[i] + ")";
    }
    std::string out = "[";
    out += join(items, ", ");
    out += ']';
    return out;
}

Result<std::string> emit_tuple(Codegen& cg, const ast::Tuple& tuple, Lines& pre) {
    OperandOrder order(cg, pre);
    for (const Term& item : tuple.items) PEL_TRY(order.add(item));
    const std::vector<std::string>& items = order.texts();
    std::string out = "(";
    out += join(items, ", ");
    // Python reads "(x)" as a parenthesized x, so a one-item tuple needs the trailing comma to
    // stay a tuple. No items give "()".
    if (items.size() == 1) out += ',';
    out += ')';
    return out;
}

Result<std::string> emit_map(Codegen& cg, const ast::Map& map, Lines& pre) {
    OperandOrder order(cg, pre);
    for (const ast::MapEntry& entry : map.entries) {
        // Key then value, entry by entry, so texts holds keys at even indices and values at odd
        // ones, in source order.
        PEL_TRY(order.add(entry.key));
        PEL_TRY(order.add(entry.value));
    }
    const std::vector<std::string>& texts = order.texts();
    std::string out = "{";
    // The step of 2 relies on each entry adding exactly two texts.
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        if (i > 0) out += ", ";
        out += texts[i];
        out += ": ";
        out += texts[i + 1];
    }
    out += '}';
    return out;
}

// A bare `raise` where a value is needed: it re-raises first, so the value is never read.
Result<std::string> emit_reraise_value(Codegen& cg, Lines& pre) {
    // Events raised while the re-raise is emitted are moved, from the mark on, by hoist_events.
    std::uint64_t from = event_mark(cg);
    PEL_TRY(emit_reraise(cg, pre));
    hoist_events(cg, from);
    std::size_t index = cg.fresh_tmp("tmp");
    // The temporary gives the expression position a name to read once the re-raise statement is
    // already in `pre`.
    pre.push_back(cg.scratch.temps[index] + " = None");
    return cg.scratch.temps[index];
}

// A member access or call through a `Dot` callee: `$` references, atoms, other modules, `IO`, values.
Result<std::string> emit_member(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Dot& dot = std::get<ast::Dot>(call.callee);
    // A bare member reference returns its text unchanged. A call also records the call and appends
    // the emitted arguments in parentheses.
    auto with_args = [&](std::string text, KeywordKeys keys) -> Result<std::string> {
        if (!dot.is_call) return text;
        note_call(cg);
        PEL_ASSIGN(std::string args, emit_call_args(cg, call.args, pre, call.span, keys));
        text += '(';
        text += args;
        text += ')';
        return text;
    };

    if (std::optional<PyRefChain> chain = pyref_chain(*dot.base)) {
        // The full dotted path, with the accessed name last, is used for the import path and for
        // the raw-name notes.
        std::vector<std::string> segments = chain->segments;
        segments.push_back(dot.name);
        const std::string& first = chain->segments.front();
        // Rebuilds the reference as written for messages. For example, segments "os", "path" and
        // name "join" give "$os.path.join".
        std::string quoted = "$" + (chain->parenthesized ? "(" + first + ")" : first);
        for (std::size_t i = 1; i < segments.size(); ++i) quoted += "." + segments[i];
        std::string_view root = std::string_view(first).substr(0, first.find('.'));
        if (std::optional<std::string> problem = ambiguous_python_reference(cg, root, quoted)) {
            return cg.error(call.span, std::move(*problem));
        }
        // The module that a `pyimport ... as:` names is the program's own name: it is read as written.
        std::string text = first;
        if (import_python_module(cg, pyref_import_path(segments, chain->parenthesized))) {
            read_raw(cg, root);
        } else {
            text = module_ref(cg, first);
        }
        // Every segment is noted, including the accessed name, whether or not the import was
        // recorded.
        for (const std::string& segment : segments) note_raw_name(cg.record.raw, segment, true);
        PEL_ASSIGN(std::string member, attr_name(cg, dot.name, call.span.line, call.span.col));
        text += '.';
        // Only the accessed name goes through attr_name; the chain's middle segments are appended
        // as they stand.
        for (std::size_t i = 1; i < chain->segments.size(); ++i) {
            text += chain->segments[i];
            text += '.';
        }
        text += member;
        // A `$` chain always reaches a Python callable, so keyword keys go as written.
        return with_args(std::move(text), KeywordKeys::Written);
    }
    if (const ast::Atom* atom = dot.base->as<ast::Atom>()) {
        return cg.error(call.span, "atoms are data and no longer name Python modules; write $" + atom->name + "." +
                                       dot.name + " (LDR-0003-R009)");
    }
    if (const ast::Alias* alias = dot.base->as<ast::Alias>()) {
        std::vector<std::string> full = cg.decls.resolve_alias(*alias);
        // A single-segment alias resolving to "IO" is handed whole to emit_io_call.
        if (full.size() == 1 && full.front() == "IO") return emit_io_call(cg, dot.name, call, pre);
        if (full == cg.decls.module) {
            // The arity comes from the argument count, so `Mod.f(a, b)` looks up f at arity 2.
            FnKey key{dot.name, call.args.size()};
            std::string name = map_ident(dot.name);
            if (cg.decls.private_fns.contains(key)) name.insert(name.begin(), '_');
            read_function(cg, name);
            // A call needs the exact arity defined; a bare reference such as `Mod.f` is satisfied
            // by any arity.
            bool defined =
                dot.is_call ? cg.decls.functions.contains(key) : defines_any_arity(cg.decls.functions, dot.name);
            if (!defined) {
                // A missing function is recorded, not reported here. The written form for
                // `Foo.bar(1, 2)` is "Foo.bar/2", and a bare reference carries no arity.
                std::string written = ast::join_dotted(alias->segments) + "." + dot.name;
                if (dot.is_call) written += "/" + std::to_string(key.second);
                cg.record.missing_functions.push_back({name, std::move(written), dot.name, key.second, !dot.is_call,
                                                       false, cg.scratch.load_use, call.span});
            } else if (dot.is_call) {
                note_keyword_call(cg, alias, dot.name, call.args, call.span);
            }
            return with_args(std::move(name), KeywordKeys::Mapped);
        }
        PEL_TRY(check_module_known(cg, full, call.span));
        // A remote function is noted as a call or a plain name, with its arguments and span.
        note_remote_function(cg, full, *alias, dot.name, dot.is_call ? RemoteRef::Kind::Call : RemoteRef::Kind::Name,
                             call.args, call.span);
        std::string path = pel_module_import(cg, full);
        return with_args(path + "." + map_ident(dot.name), KeywordKeys::Mapped);
    }
    // The call is noted before the base is emitted.
    if (dot.is_call) note_call(cg);
    OperandOrder order(cg, pre);
    PEL_TRY(order.add(*dot.base));
    // A field read: a struct stores a field named like a Python keyword under its mapped name, which
    // is the only attribute of that name Python can spell.
    std::string member = map_ident(dot.name);
    if (dot.is_call) {
        // Only a method call is checked against Python keywords; a field read keeps map_ident's
        // spelling.
        PEL_ASSIGN(member, attr_name(cg, dot.name, call.span.line, call.span.col));
    }
    // A method of a Python value.
    if (dot.is_call) PEL_TRY(order.add_args(call.args, call.span, KeywordKeys::Written));
    std::vector<std::string>& texts = order.texts();
    // texts[0] is the base, and the arguments follow it, hence subspan(1) below.
    std::string text = needs_parens_as_base(*dot.base, texts[0]) ? "(" + texts[0] + ")" : texts[0];
    text += '.';
    text += member;
    if (!dot.is_call) return text;
    return text + "(" + args_text(call.args, std::span<const std::string>(texts).subspan(1), KeywordKeys::Written) +
           ")";
}

}  // namespace

std::string float_literal(Codegen& cg, double value) {
    // A finite value uses py_float. Any other value is built by calling the built-in float.
    if (std::isfinite(value)) return py_float(value);
    std::string made = builtin_ref(cg, "float") + (std::isnan(value) ? "(\"nan\")" : "(\"inf\")");
    // Negative infinity becomes "-" plus the float("inf") call; NaN never takes the sign.
    return value < 0 && !std::isnan(value) ? "-" + made : made;
}

Result<std::string> emit_expr(Codegen& cg, const Term& term, Lines& pre) {
    // The stack is checked before any recursion, so very deep nesting yields an error instead of
    // overflowing.
    if (stack_nearly_exhausted()) return cg.error_at_term(term, nested_too_deeply);
    if (const ast::Int* n = term.as<ast::Int>()) return std::to_string(n->value);
    if (const ast::Float* f = term.as<ast::Float>()) return float_literal(cg, f->value);
    if (const ast::Bool* b = term.as<ast::Bool>()) return std::string(b->value ? "True" : "False");
    if (term.is<ast::Nil>()) return std::string("None");
    if (const ast::Str* str = term.as<ast::Str>()) return emit_string(cg, str->parts, pre);
    // An atom is data: its name becomes a Python string literal.
    if (const ast::Atom* atom = term.as<ast::Atom>()) return py_str_lit(atom->name);
    if (const ast::PyRef* ref = term.as<ast::PyRef>()) {
        std::string_view root = std::string_view(ref->path).substr(0, ref->path.find('.'));
        std::string quoted = "$" + (ref->parenthesized ? "(" + ref->path + ")" : ref->path);
        if (std::optional<std::string> problem = ambiguous_python_reference(cg, root, quoted)) {
            // The error is placed at emitting_at, the position of the enclosing construct.
            return cg.error(cg.scratch.emitting_at, std::move(*problem));
        }
        // An unaliased path goes through module_ref. An aliased root is read raw, and the path is
        // returned exactly as written.
        if (!import_python_module(cg, ref->path)) return module_ref(cg, ref->path);
        read_raw(cg, root);
        return ref->path;
    }
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (is_bare_raise(cg, *var)) return emit_reraise_value(cg, pre);
        std::string name = hygienic_name(var->name, var->mark);
        // own_names renames take precedence. Only names without one go through name_variable.
        if (auto own = cg.scratch.own_names.find(name); own != cg.scratch.own_names.end()) {
            name = own->second;
        } else {
            name_variable(cg, name);
        }
        // Every variable read is noted, whichever branch chose the name.
        note_read(cg, name);
        return name;
    }
    if (const ast::Alias* alias = term.as<ast::Alias>()) {
        std::vector<std::string> full = cg.decls.resolve_alias(*alias);
        PEL_TRY(check_module_known(cg, full, cg.scratch.emitting_at));
        // An alias in value position becomes the import text of the module it resolves to, once
        // the module is known.
        return pel_module_import(cg, full);
    }
    if (const ast::List* list = term.as<ast::List>()) return emit_list(cg, *list, pre);
    if (const ast::Tuple* tuple = term.as<ast::Tuple>()) return emit_tuple(cg, *tuple, pre);
    if (const ast::Map* map = term.as<ast::Map>()) return emit_map(cg, *map, pre);
    // A keyword pair reaches here only outside a list or argument list. The error carries an empty
    // span.
    if (term.is<ast::Pair>()) return cg.error({}, "a keyword pair is not valid in this position");
    return emit_call_expr(cg, *term.as<Call>(), pre);
}

Result<std::string> emit_call_expr(Codegen& cg, const Call& call, Lines& pre) {
    auto here = enter(cg.scratch.emitting_at, call.span.line != 0 ? call.span : cg.scratch.emitting_at);
    if (const std::string* name = call.name()) return emit_named_call(cg, *name, call, pre);
    if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
        note_call(cg);
        // Only a `$` reference is known to be Python's; any other value may hold a Pelorin function.
        KeywordKeys keys = pyref_chain(*apply->fn) ? KeywordKeys::Written : KeywordKeys::Mapped;
        OperandOrder order(cg, pre);
        // The callee is added before its arguments, so its hoisted lines run first.
        PEL_TRY(order.add(*apply->fn));
        PEL_TRY(order.add_args(call.args, call.span, keys));
        std::vector<std::string>& texts = order.texts();
        std::string fn = needs_parens_as_base(*apply->fn, texts[0]) ? "(" + texts[0] + ")" : texts[0];
        return fn + "(" + args_text(call.args, std::span<const std::string>(texts).subspan(1), keys) + ")";
    }
    // The remaining callee form, a Dot, is handled by emit_member.
    return emit_member(cg, call, pre);
}

bool is_keyword_name(std::string_view key) {
    // A plain name qualifies unless Python reserves it, so "class" gives false. Any other key
    // qualifies only if map_ident_chars leaves it unchanged.
    if (is_plain_name(key)) return !is_py_keyword(key);
    return !key.empty() && map_ident_chars(key) == key;
}

Status check_keyword_names(const Codegen& cg, std::span<const Term> items, Span at, KeywordKeys keys) {
    std::map<std::string, const std::string*> seen;  // Python name -> the first keyword that takes it
    for (const Term& item : items) {
        const ast::Pair* pair = item.as<ast::Pair>();
        if (!pair) continue;
        // With Written keys, a key Python cannot take as a keyword name is passed as written
        // through `**`. Every other key is compared under its mapped Python identity.
        bool as_written = keys == KeywordKeys::Written && !is_keyword_name(pair->key);
        std::string name = as_written ? pair->key : python_identity(map_ident(pair->key));
        // try_emplace keeps the first key for each Python name. A later key with the same name is
        // the collision, and only the first collision is reported.
        auto [it, inserted] = seen.try_emplace(std::move(name), &pair->key);
        if (inserted) continue;
        // The same key twice gets its own message. Two different keys that map to one Python name
        // get the rename message.
        if (*it->second == pair->key) return cg.error(at, "keyword argument `" + pair->key + "` is given twice");
        return cg.error(at, "keyword arguments `" + *it->second + "` and `" + pair->key +
                                "` both compile to the Python name " + it->first + "; rename one of them");
    }
    return ok();
}

Result<std::string> emit_args(Codegen& cg, std::span<const Term> args, Lines& pre, Span at) {
    // A Pelorin function's parameters carry mapped names, so its keys are always Mapped.
    return emit_call_args(cg, args, pre, at, KeywordKeys::Mapped);
}

Result<std::string> attr_name(const Codegen& cg, std::string_view name, std::uint32_t line, std::uint32_t col) {
    // map_ident_chars does not rename keywords: `.class` stays "class" and is refused below, with
    // getattr suggested instead.
    std::string mapped = map_ident_chars(name);
    if (!is_py_keyword(mapped)) return mapped;
    std::string written(name);
    return cg.error(Span{line, col}, "`." + written +
                                         "` collides with a Python keyword and cannot be an attribute — use "
                                         "$builtins.getattr(x, \"" +
                                         written + "\") (LDR-0003)");
}

}  // namespace pel::codegen
