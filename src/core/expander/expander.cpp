// The expansion driver: walks a file, replaces macro calls and `use` forms by
// what their macros compute, and hands module bodies to module body processing.
#include "expander/expander.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "diag/big_stack.h"
#include "diag/scoped.h"
#include "expander/code_splices.h"
#include "expander/env.h"
#include "expander/interpreter.h"
#include "expander/module_body.h"
#include "printer/printer.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

Span span_of(const Term& term) {
    const Call* call = term.as<Call>();
    return call ? call->span : Span{};
}

// One level of the tree walk, counted while it lives, so that a macro result
// can be checked against the depth left where it is placed.
class TreeLevel {
public:
    explicit TreeLevel(Expander& ex) : ex_(ex) { ++ex_.tree_nesting; }
    ~TreeLevel() { --ex_.tree_nesting; }
    TreeLevel(const TreeLevel&) = delete;
    TreeLevel& operator=(const TreeLevel&) = delete;

private:
    Expander& ex_;
};

std::string dotted(std::span<const std::string> segments) {
    std::string out;
    for (const std::string& segment : segments) {
        if (!out.empty()) out += '.';
        out += segment;
    }
    return out;
}

std::string use_target(const Call& call) {
    const ast::Alias* alias = call.args.empty() ? nullptr : call.args[0].as<ast::Alias>();
    return alias ? dotted(alias->segments) : "<module>";
}

}  // namespace

std::string unknown_module_message(std::string_view module, const std::optional<std::string>& environment) {
    std::string text = "module " + std::string(module) + " named by require/import ";
    if (!environment) return text + "is not among the compiled files";
    return text + "was found neither in project sources nor in an installed package under " + *environment +
           " (LDR-0006-R008)";
}

bool is_reserved_name(std::string_view name) {
    // clang-format off
    static const std::unordered_set<std::string_view> reserved = {
        "__block__", "__clauses__", "defmodule", "def", "defp", "async def", "async defp", "defmacro", "alias",
        "import", "use", "defattr", "require", "pyimport", "quote", "unquote", "unquote_splicing", "var!", "if",
        "unless", "case", "cond", "with", "fn", "->", "when", "=", "|", "|>", "&", "^", "not", "and", "or", "+",
        "-", "*", "/", "//", "==", "!=", "<", ">", "<=", ">=", "++", "<>", "..", "<-",
    };
    // clang-format on
    return reserved.contains(name);
}

Expander::Expander(std::string file, MacroTable macros) : file(std::move(file)), macros(std::move(macros)) {}

Expander::Expander(std::string file, std::shared_ptr<const MacroRegistry> registry, std::string module)
    : file(std::move(file)), registry(std::move(registry)), module(std::move(module)) {
    if (this->registry) own_module = this->registry->find(this->module);
}

Diagnostic Expander::error(Span at, std::string message) const {
    return Diagnostic(file, at.line, at.col, std::move(message));
}

Diagnostic Expander::depth_limit(const Term& term) const {
    Diagnostic failure =
        error(span_of(term), "macro expansion exceeded the depth limit of " + std::to_string(max_expansion_depth));
    if (!outer_call) return failure;
    // The note shows where the limit was met: the call at the limit, or the call whose result a term
    // without a position is; a call that stands at the outermost call's position came from a macro
    // of another file, which its definition shows.
    Span inner = term.is<Call>() ? span_of(term) : result_site;
    DiagNote note{"macro " + outer_call->name, inner};
    if (inner == outer_call->span || inner == Span{}) {
        const MacroHome* home = outer_call->def->home.get();
        note.span = outer_call->def->span;
        note.file = elsewhere(home) ? home->file : "";
    }
    failure.notes.push_back(std::move(note));
    failure.span = outer_call->span;
    return failure;
}

Result<Term> Expander::expand_module(Term tree) {
    if (std::optional<Span> at = ast::find_too_deep(tree, ast::max_tree_depth)) return error(*at, nested_too_deeply);
    // Only a module that sees macros can have to be expanded again.
    std::optional<Term> source;
    if (registry || !macros.empty()) source = tree;
    Result<Term> expanded = expand_owned(std::move(tree), 0);
    if (!expand_again) return expanded;
    start_again();
    return expand_module(std::move(*source));
}

void Expander::start_again() {
    Expander again = registry ? Expander(file, registry, module) : Expander(file, macros);
    again.environment = std::move(environment);
    again.keeps_any_result = keeps_any_result;
    again.late_functions = std::move(late_functions);
    *this = std::move(again);
}

Status Expander::define_function(const Term& statement) {
    std::optional<DefinedFunction> defined = module_functions ? defined_function(statement) : std::nullopt;
    if (!defined) return ok();
    bool missed = false;
    for (std::uint32_t arity = defined->least; arity <= defined->most; ++arity) {
        MacroKey key{*defined->name, arity};
        if (module_functions->defined.contains(key)) continue;
        if (module_functions->macro_calls.contains(key)) {
            late_functions[module].insert(key);
            missed = true;
        }
        module_functions->defined.insert(std::move(key));
    }
    if (!missed) return ok();
    // Nobody sees this error: the module is expanded again.
    expand_again = true;
    return error(span_of(statement), "a call before this definition ran another module's macro of its name");
}

// The walk recurses once per level of the tree. The tree is checked here and every macro result
// where it is placed (`invoke_macro`), so no walk goes deeper than `ast::max_tree_depth`.
Result<Term> Expander::expand_term(const Term& term, std::uint32_t depth) {
    if (std::optional<Span> at = ast::find_too_deep(term, ast::max_tree_depth)) {
        return error(*at, nested_too_deeply);
    }
    return expand_owned(Term(term), depth);
}

Result<Term> Expander::invoke_macro(const MacroDef& def, std::string_view name, const Call& call) {
    std::uint64_t id = next_expansion_id++;
    Env env(def, origin_of(def.home.get()));
    for (std::size_t i = 0; i < def.params.size() && i < call.args.size(); ++i) {
        env.bind(def.params[i], from_term(call.args[i]));
    }
    Result<Value> value = [&] {
        auto site = enter(invocation_site, call.span);
        return eval(*this, *def.body, env, id);
    }();
    // The invocations at one site come one after another: those in the result of the first.
    if (elsewhere(def.home.get()) && (moved_sites.empty() || moved_sites.back().site != call.span)) {
        moved_sites.push_back(MovedSite{call.span, std::string(name), def.home->file, def.span});
    }
    Result<Term> result = value.ok() ? materialize_result(*this, *value, call.span, def.span)
                                     : Result<Term>(std::move(value).error());
    // A result refused as a whole is placed at the macro's definition, in the macro's file.
    if (value.ok() && !result.ok() && elsewhere(def.home.get())) {
        Diagnostic refused = std::move(result).error();
        refused.file = def.home->file;
        result = std::move(refused);
    }
    if (result.ok()) {
        std::size_t room = ast::max_tree_depth - std::min(tree_nesting, ast::max_tree_depth);
        if (ast::find_too_deep(*result, room)) return error(call.span, nested_too_deeply);
        return result;
    }
    // The error line shows the call in the module; the note, where it arose inside the macro.
    Diagnostic failure = std::move(result).error();
    failure.notes.push_back(
        DiagNote{"macro " + std::string(name), failure.span, failure.file == file ? "" : failure.file});
    failure.file = file;
    failure.span = call.span;
    return failure;
}

Status Expander::expand_result(std::string_view name, const MacroDef& def, const Call& call, Term& result,
                               std::uint32_t depth) {
    std::optional<Rebind<std::optional<MacroSite>>> site;
    if (depth == 0) site.emplace(outer_call, MacroSite{std::string(name), call.span, &def});
    auto from = enter(result_site, call.span);
    return expand_in_place(result, depth + 1);
}

Status check_statements(const Expander& ex, const Term& result, const Call& call, std::string_view macro) {
    if (ex.keeps_any_result) return ok();
    std::vector<const Term*> pending{&result};
    while (!pending.empty()) {
        const Term& statement = *pending.back();
        pending.pop_back();
        if (const Call* block = statement.call_named("__block__")) {
            for (auto it = block->args.rbegin(); it != block->args.rend(); ++it) pending.push_back(&*it);
            continue;
        }
        if (statement.is<Call>()) continue;
        // The macro as the call names it.
        std::string name(macro);
        const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee);
        const ast::Alias* module = dot ? dot->base->as<ast::Alias>() : nullptr;
        if (module) name = dotted(module->segments) + "." + name;
        return ex.error(call.span, "macro " + name + " returned " + printer::print_expr(statement) +
                                       " at module level, where only definitions and module statements stand");
    }
    return ok();
}

Status Expander::expand_all(std::vector<Term>& terms, std::uint32_t depth) {
    for (Term& term : terms) PEL_TRY(expand_in_place(term, depth));
    return ok();
}

namespace {

// `use Target, args...` invokes the `__using__` of arity n - 1 of the target with the arguments after it.
Result<Term> expand_use(Expander& ex, Call& call, std::uint32_t depth) {
    if (!ex.at_statement_level) {
        return ex.error(call.span, "`use` belongs at module level, as a statement of the module body");
    }
    std::size_t arity = call.args.empty() ? 0 : call.args.size() - 1;
    std::string target = use_target(call);
    const MacroDef* def = call.args.empty() ? nullptr : ex.using_macro(target, arity);
    if (!def && ex.registry && ex.module_aliases && !call.args.empty() && call.args.front().is<ast::Alias>() &&
        !ex.registry->find(target)) {
        // A `use` that an expansion wrote names a module that the build has not read: the build reads
        // it if it is installed and expands the module again, else this is the error.
        ex.inject(target, call.span, false);
        return ex.error(call.span, unknown_module_message(target, ex.environment));
    }
    if (!def) {
        return ex.error(call.span, "use target " + target + " has no __using__/" + std::to_string(arity) +
                                       " macro (LDR-0008-R003)");
    }
    if (ex.module_aliases) ex.inject(target, call.span, false);
    std::vector<Term> args(std::make_move_iterator(call.args.begin() + 1), std::make_move_iterator(call.args.end()));
    Call shortened{std::move(call.callee), std::move(args), call.span};
    PEL_ASSIGN(Term result, ex.invoke_macro(*def, "__using__", shortened));
    PEL_TRY(ex.expand_result("__using__", *def, shortened, result, depth));
    if (depth == 0 && ex.module_aliases) PEL_TRY(check_statements(ex, result, shortened, target + ".__using__"));
    return result;
}

// Each `do` body of a module is processed with its own state; the other arguments are expanded.
Status expand_defmodule(Expander& ex, Call& call, std::uint32_t depth) {
    std::optional<Rebind<std::string>> module;
    if (!ex.registry && !call.args.empty()) {
        if (const ast::Alias* name = call.args.front().as<ast::Alias>()) {
            module.emplace(ex.module, ast::join_dotted(name->segments));
        }
    }
    for (Term& arg : call.args) {
        ast::Pair* pair = arg.as<ast::Pair>();
        if (!pair || pair->key != "do") {
            PEL_TRY(ex.expand_in_place(arg, depth));
            continue;
        }
        AliasMap aliases = written_aliases(*pair->value);
        auto in_module = enter(ex.module_aliases, &aliases);
        // Without a macro in sight, no expansion can bring one.
        bool sees_macros = ex.sees_macros();
        Expander::ModuleFunctions functions;
        if (sees_macros) {
            functions.defined = written_functions(*pair->value);
            if (auto late = ex.late_functions.find(ex.module); late != ex.late_functions.end()) {
                functions.defined.insert(late->second.begin(), late->second.end());
            }
        }
        auto defined_here = enter(ex.module_functions, sees_macros ? &functions : nullptr);
        PEL_ASSIGN(std::vector<Term> statements, process_module_body(ex, std::move(*pair->value), depth));
        *pair->value = Term::call("__block__", std::move(statements), call.span.line, call.span.col);
    }
    return ok();
}

// The module that `Mod` names in `Mod.name(...)`: the full name of an alias that the module declares.
std::string named_module(const Expander& ex, const ast::Alias& alias) {
    bool written_here = !alias.resolved && ex.module_aliases;
    return dotted(written_here ? ast::resolve_alias(*ex.module_aliases, alias.segments) : alias.segments);
}

// `Mod.name(...)` where Mod defines a macro of that name and arity which this module does not see:
// left alone, it would become a call of a function that Mod does not have.
Diagnostic unseen_macro(const Expander& ex, const Call& call, const std::string& module, const ast::Dot& dot) {
    // A call that a macro of another module wrote is that module's to mend.
    const MacroHome* home = ex.home_of(call.origin());
    std::string where = home && !home->module.empty() && home->module != ex.module ? home->module : "this module";
    Diagnostic error = ex.error(call.span, module + "." + dot.name + "/" + std::to_string(call.args.size()) +
                                               " is a macro; add `require " + module + "` to " + where + " to use it");
    // Met in a macro's result: the module mends it at the macro call it wrote.
    if (const std::optional<Expander::MacroSite>& outer = ex.outer_call) {
        if (call.span != outer->span) {
            error.notes.push_back(DiagNote{"macro " + outer->name, call.span});
            error.span = outer->span;
        } else {
            const MacroHome* home = outer->def->home.get();
            error.notes.push_back(
                DiagNote{"macro " + outer->name, outer->def->span, ex.elsewhere(home) ? home->file : ""});
        }
    }
    return error;
}

// The macro that `call` invokes, if any: a plain name that is not reserved, or `Alias.name(...)`.
const MacroDef* flat_macro_for(Expander& ex, const Call& call, std::string_view& name) {
    if (const std::string* plain = call.name()) {
        // The table is small, often empty: looked up first, it spares most calls the reserved names.
        const MacroDef* def = find_macro(ex.macros, *plain, call.args.size());
        if (!def || is_reserved_name(*plain)) return nullptr;
        if (def->home && def->home->module != ex.module && ex.module_functions) {
            MacroKey key{*plain, static_cast<std::uint32_t>(call.args.size())};
            if (ex.module_functions->defined.contains(key)) return nullptr;
            ex.module_functions->macro_calls.insert(std::move(key));
        }
        name = *plain;
        return def;
    }
    const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee);
    if (!dot || !dot->is_call || !dot->base->is<ast::Alias>()) return nullptr;
    name = dot->name;
    return find_macro(ex.macros, name, call.args.size());
}

// The same in a build: the macro of the module that the call names, or one that the code sees.
Result<const MacroDef*> macro_for(Expander& ex, const Call& call, std::string_view& name) {
    std::uint32_t origin = call.origin();
    if (const std::string* plain = call.name()) {
        Expander::PlainMacro found = ex.plain_macro(origin, *plain, call.args.size());
        if ((!found.def && !found.ambiguous) || is_reserved_name(*plain)) return nullptr;
        if (found.ambiguous) return ex.ambiguous_macro(found, *plain, call.args.size(), call.span);
        if (found.foreign && ex.module_functions) {
            ex.module_functions->macro_calls.insert(MacroKey{*plain, static_cast<std::uint32_t>(call.args.size())});
        }
        name = *plain;
        return found.def;
    }
    const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee);
    const ast::Alias* alias = dot && dot->is_call ? dot->base->as<ast::Alias>() : nullptr;
    if (!alias) return nullptr;
    std::string module = named_module(ex, *alias);
    Expander::RemoteMacro found = ex.remote_macro(origin, module, dot->name, call.args.size());
    if (found.unseen) return unseen_macro(ex, call, module, *dot);
    name = dot->name;
    return found.def;
}

// The callee and the arguments of a call that is no macro call, where they stand. Inlined: it is
// the walk's most frequent step.
[[gnu::always_inline]] inline Status expand_parts(Expander& ex, Call& call, std::uint32_t depth) {
    if (ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
        PEL_TRY(ex.expand_in_place(*dot->base, depth));
    } else if (ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
        PEL_TRY(ex.expand_in_place(*apply->fn, depth));
    }
    return ex.expand_all(call.args, depth);
}

bool is_definition(std::string_view name) {
    return name == "def" || name == "defp" || name == "async def" || name == "async defp";
}

// A definition's head names the function that it defines, so the head is never a macro call,
// whichever macros the module sees; its parameters, guard and body are expanded.
Status expand_definition(Expander& ex, Call& definition, std::uint32_t depth) {
    auto nested = enter(ex.at_statement_level, false);
    Call* head = definition.args.empty() ? nullptr : definition.args.front().as<Call>();
    Call* guarded = head && head->is_named("when") && !head->args.empty() ? head : nullptr;
    if (guarded) head = guarded->args.front().as<Call>();
    if (head) PEL_TRY(expand_parts(ex, *head, depth));
    if (guarded) {
        for (std::size_t i = head ? 1 : 0; i < guarded->args.size(); ++i) {
            PEL_TRY(ex.expand_in_place(guarded->args[i], depth));
        }
    }
    std::size_t rest = guarded || head ? 1 : 0;
    for (std::size_t i = rest; i < definition.args.size(); ++i) PEL_TRY(ex.expand_in_place(definition.args[i], depth));
    return ok();
}

// Code that came out of an expansion and stands as a statement of the module: what its `import`,
// `require` and `alias` name counts for the module as if it were written there.
void note_declaration(Expander& ex, const Call& call, std::string_view name) {
    const ast::Alias* target = call.args.empty() ? nullptr : call.args.front().as<ast::Alias>();
    if (!target || target->segments.empty()) return;
    if (name != "alias") {
        ex.inject(dotted(target->segments), call.span, name == "import");
        return;
    }
    std::string short_name = target->segments.back();
    if (const Term* as = Term::keyword_arg(call.args, "as")) {
        const ast::Alias* given = as->as<ast::Alias>();
        if (!given || given->segments.size() != 1) return;
        short_name = given->segments.front();
    }
    ex.module_aliases->insert_or_assign(std::move(short_name), target->segments);
}

// `&Mod.name/arity` that names a macro of a module of the build: no function of that name is left
// behind to capture, so the capture would fail as the code runs.
Status check_capture(const Expander& ex, const Call& capture) {
    const Call* slash = capture.args.size() == 1 ? capture.args[0].call_named("/") : nullptr;
    const ast::Int* arity = slash && slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
    const Call* target = arity ? slash->args[0].as<Call>() : nullptr;
    const ast::Dot* dot = target && target->args.empty() ? std::get_if<ast::Dot>(&target->callee) : nullptr;
    const ast::Alias* alias = dot && !dot->is_call ? dot->base->as<ast::Alias>() : nullptr;
    if (!alias || arity->value < 0 || arity->value > UINT32_MAX) return ok();
    std::string module = named_module(ex, *alias);
    const MacroModule* target_module = ex.registry->find(module);
    MacroKeyView key{dot->name, static_cast<std::uint32_t>(arity->value)};
    if (!target_module || !target_module->owned.contains(key)) return ok();
    return ex.error(capture.span, "cannot capture " + module + "." + dot->name + "/" + std::to_string(arity->value) +
                                      ": it is a macro, which leaves no function to capture; write a fn that calls it");
}

// A macro call or `use` gives way to what its macro computes; any other call is expanded where it stands.
Status expand_call(Expander& ex, Term& term, std::uint32_t depth) {
    Call& call = *term.as<Call>();
    const std::string* plain = call.name();
    if (plain) {
        std::string_view name = *plain;
        if (name == "quote" || name == "defmacro" || name.starts_with('@')) return ok();
        if (name == "use") {
            PEL_ASSIGN(term, expand_use(ex, call, depth));
            return ok();
        }
        if (name == "defmodule") return expand_defmodule(ex, call, depth);
        if (is_definition(name)) return expand_definition(ex, call, depth);
        if (name == "&" && ex.registry) PEL_TRY(check_capture(ex, call));
        if (call.args.size() == 1 && has_splices(name) && ex.sees_macros()) PEL_TRY(expand_splices(ex, call, depth));
        if (depth > 0 && ex.at_statement_level && ex.module_aliases &&
            (name == "import" || name == "require" || name == "alias")) {
            note_declaration(ex, call, name);
        }
    }
    std::string_view macro_name;
    const MacroDef* def = nullptr;
    if (ex.registry) {
        PEL_ASSIGN(def, macro_for(ex, call, macro_name));
    } else {
        def = flat_macro_for(ex, call, macro_name);
    }
    if (def) {
        PEL_ASSIGN(Term result, ex.invoke_macro(*def, macro_name, call));
        PEL_TRY(ex.expand_result(macro_name, *def, call, result, depth));
        if (depth == 0 && ex.at_statement_level && ex.module_aliases) {
            PEL_TRY(check_statements(ex, result, call, macro_name));
        }
        term = std::move(result);
        return ok();
    }
    // The statements of a block stand where the block stands; nothing else inside a call is a statement.
    if (ex.at_statement_level && !(plain && std::string_view(*plain) == "__block__")) {
        auto nested = enter(ex.at_statement_level, false);
        return expand_parts(ex, call, depth);
    }
    return expand_parts(ex, call, depth);
}

}  // namespace

Result<Term> Expander::expand_owned(Term term, std::uint32_t depth) {
    PEL_TRY(expand_in_place(term, depth));
    return term;
}

Status Expander::expand_in_place(Term& term, std::uint32_t depth) {
    if (depth > max_expansion_depth) return depth_limit(term);
    // A leaf, the most common term, has nothing to expand and goes no deeper.
    if (!term.may_hold_terms()) return ok();
    if (stack_nearly_exhausted()) return error(span_of(term), nested_too_deeply);
    TreeLevel level(*this);
    if (term.is<Call>()) return expand_call(*this, term, depth);
    if (ast::Str* str = term.as<ast::Str>()) {
        for (ast::StrPart& part : str->parts) {
            if (ast::Interp* interp = std::get_if<ast::Interp>(&part)) PEL_TRY(expand_in_place(*interp->expr, depth));
        }
    } else if (ast::List* list = term.as<ast::List>()) {
        return expand_all(list->items, depth);
    } else if (ast::Tuple* tuple = term.as<ast::Tuple>()) {
        return expand_all(tuple->items, depth);
    } else if (ast::Map* map = term.as<ast::Map>()) {
        for (ast::MapEntry& entry : map->entries) {
            PEL_TRY(expand_in_place(entry.key, depth));
            PEL_TRY(expand_in_place(entry.value, depth));
        }
    } else if (ast::Pair* pair = term.as<ast::Pair>()) {
        return expand_in_place(*pair->value, depth);
    }
    return ok();
}

}  // namespace pel::expander
