// Anonymous functions and captures: `fn ... end` becomes a Python lambda when
// it is one simple clause, else a local function lifted into the hoisted
// statements; `&name/arity` names a function and `&(... &1 ...)` becomes a
// lambda. The enclosing function's variables that the body reads are passed
// as keyword-only parameters defaulting to themselves, so a function value
// keeps the values they had when it was made.
#include "codegen/emit/closures.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "codegen/emit/builtins.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/functions.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/references.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "diag/scoped.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// The parameters of a lambda, by `hygienic_name`, when the clause can be one: distinct plain variables
// (Python refuses `lambda x, x:`), none of them `_`, and a body of one statement.
std::optional<std::vector<std::string>> lambda_param_names(const Call& fn) {
    if (fn.args.size() != 1) return std::nullopt;
    const Call* clause = fn.args[0].as<Call>();
    if (!clause || clause->args.size() != 2) return std::nullopt;
    const ast::List* heads = clause->args[0].as<ast::List>();
    if (!heads || ast::block_items(clause->args[1]).size() != 1) return std::nullopt;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const Term& head : heads->items) {
        const ast::Var* var = head.as<ast::Var>();
        if (!var || var->name == "_") return std::nullopt;
        std::string name = hygienic_name(var->name, var->mark);
        if (!seen.insert(name).second) return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

// A lambda reads the variables it captures where it is made, under the names they have there.
void note_capture_reads(Codegen& cg, const std::vector<std::string>& captures) {
    for (const std::string& name : captures) {
        auto own = cg.scratch.own_names.find(name);
        note_read(cg, own == cg.scratch.own_names.end() ? variable_name(cg, name) : own->second);
    }
}

// "lambda {}: " for parameters and captured variables given by `hygienic_name`.
std::string lambda_head(const Codegen& cg, const std::vector<std::string>& params,
                        const std::vector<std::string>& captures) {
    std::vector<std::string> param_names;
    param_names.reserve(params.size());
    for (const std::string& param : params) param_names.push_back(variable_name(cg, param));
    std::vector<std::string> capture_names;
    capture_names.reserve(captures.size());
    // Inside the lambda a capture takes the name it has outside, where a comprehension may have given
    // the variable a Python name of its own.
    std::map<std::string, std::string> sources;
    for (const std::string& capture : captures) {
        std::string& name = capture_names.emplace_back(variable_name(cg, capture));
        if (auto own = cg.scratch.own_names.find(capture); own != cg.scratch.own_names.end())
            sources.emplace(name, own->second);
    }
    return "lambda " + lambda_params(param_names, capture_names, sources) + ": ";
}

// The clauses of an anonymous function as the function compiler takes them.
Result<std::vector<Clause>> fn_clauses(const Codegen& cg, const Call& fn) {
    // Without a clause there would be no function to compile.
    if (fn.args.empty()) return cg.error(fn.span, "fn requires -> clauses");
    std::vector<Clause> clauses;
    for (const Term& arg : fn.args) {
        const Call* arrow = arg.as<Call>();
        const ast::List* heads = arrow && arrow->args.size() == 2 ? arrow->args[0].as<ast::List>() : nullptr;
        if (!heads) return cg.error(fn.span, "fn requires -> clauses");
        Clause clause{{}, nullptr, arrow->args[1]};
        clause.params.reserve(heads->items.size());
        for (std::size_t i = 0; i < heads->items.size(); ++i) {
            const Term& head = heads->items[i];
            const Call* when = head.call_named("when");
            if (!when || when->args.size() != 2) {
                clause.params.push_back(head);
                continue;
            }
            if (i + 1 != heads->items.size()) return cg.error(arrow->span, "when must follow the last parameter");
            clause.params.push_back(when->args[0]);
            clause.guard = &when->args[1];
        }
        clauses.push_back(std::move(clause));
    }
    return clauses;
}

// The module's counters and needs before a compilation, to learn what it used.
class UsageProbe {
public:
    explicit UsageProbe(const Codegen& cg)
        : tmps_(cg.scratch.tmp_counter),
          closures_(cg.scratch.closure_counter),
          helpers_(cg.record.helpers),
          py_imports_(cg.record.py_imports),
          module_imports_(cg.record.module_imports) {}

    FnUsage used(const Codegen& cg) const {
        return FnUsage{cg.scratch.tmp_counter - tmps_, cg.scratch.closure_counter - closures_,
                       added(helpers_, cg.record.helpers), added(py_imports_, cg.record.py_imports),
                       added(module_imports_, cg.record.module_imports)};
    }

private:
    static std::set<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
        std::set<std::string> out;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(out, out.end()));
        return out;
    }

    std::uint64_t tmps_;
    std::uint64_t closures_;
    std::set<std::string> helpers_;
    std::set<std::string> py_imports_;
    std::set<std::string> module_imports_;
};

// Takes from the module what a compilation that is not run again would have taken.
void replay(Codegen& cg, const FnUsage& usage) {
    cg.scratch.tmp_counter += usage.tmps;
    cg.scratch.closure_counter += usage.closures;
    cg.record.helpers.insert(usage.helpers.begin(), usage.helpers.end());
    cg.record.py_imports.insert(usage.py_imports.begin(), usage.py_imports.end());
    for (const std::string& path : usage.module_imports) note_module_import(cg, path);
}

// The text of `fn` as a lambda, or nothing when its body needs statements of its own.
Result<std::optional<std::string>> try_lambda(Codegen& cg, const Call& fn, const std::vector<std::string>& params) {
    const Call& clause = *fn.args[0].as<Call>();
    Lines pre;
    auto runs_later = enter(cg.scratch.load_use, std::nullopt);
    std::size_t warnings_before = cg.record.warnings.size();
    auto reads = enter(cg.record.global_reads, GlobalReads{});
    std::uint64_t from = event_mark(cg);
    auto trying = enter(cg.scratch.lambda_tries, cg.scratch.lambda_tries + 1);
    auto rescue = enter(cg.scratch.rescue_scope, nested_fn_rescue_scope(cg.scratch.rescue_scope));
    auto own_params = push(cg.scratch.lambda_scopes, &params);
    // The body reads its own parameters and captures, whatever Python names they have outside.
    auto inner_names = enter(cg.scratch.own_names, std::map<std::string, std::string>{});
    PEL_ASSIGN(std::string body, emit_expr(cg, ast::block_items(clause.args[1]).front(), pre));
    inner_names.finish();
    trying.finish();
    GlobalReads body_reads = reads.finish();
    // The body runs when the function is called, not where the lambda stands.
    drop_events(cg, from);
    if (!pre.empty()) {
        // The lifted function compiles the body again and warns again.
        cg.record.warnings.erase(cg.record.warnings.begin() + static_cast<std::ptrdiff_t>(warnings_before),
                                 cg.record.warnings.end());
        return std::optional<std::string>();
    }
    std::vector<std::string> captures = closure_captures(cg, fn_free_vars(fn.args));
    std::set<std::string> locals(params.begin(), params.end());
    locals.insert(captures.begin(), captures.end());
    rename_hiding_locals(cg, body_reads, locals);
    merge_reads(cg.record.global_reads, std::move(body_reads), fn.span);
    note_capture_reads(cg, captures);
    return std::optional<std::string>(lambda_head(cg, params, captures) + body);
}

Result<std::string> lift(Codegen& cg, const Call& fn, Lines& pre) {
    // Inside a lambda try the local def goes with the try: once its usage is known, its text is not needed.
    std::optional<UsageProbe> probe;
    if (cg.scratch.lambda_tries > 0) {
        const std::optional<FnUsage>& known = cg.scratch.fn_replays[&fn].discarded_lift;
        if (known) {
            std::string name = "_pel_fn" + std::to_string(cg.scratch.closure_counter);
            replay(cg, *known);
            pre.push_back("pass");
            return map_ident(name);
        }
        probe.emplace(cg);
    }
    std::string name = "_pel_fn" + std::to_string(cg.scratch.closure_counter++);
    std::vector<std::string> captures = closure_captures(cg, fn_free_vars(fn.args));
    PEL_ASSIGN(std::vector<Clause> clauses, fn_clauses(cg, fn));
    FnDef def;
    def.name = name;
    def.clauses = std::move(clauses);
    def.captures = std::move(captures);
    def.span = fn.span;
    PEL_ASSIGN(std::string text, compile_fun(cg, def));
    std::string_view lines = text;
    while (lines.starts_with('\n')) lines.remove_prefix(1);
    while (lines.ends_with('\n')) lines.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = lines.find('\n', start);
        pre.emplace_back(lines.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (probe) cg.scratch.fn_replays[&fn].discarded_lift = probe->used(cg);
    return map_ident(name);
}

const ast::Dot* member_target(const Term& target) {
    const Call* call = target.as<Call>();
    return call ? std::get_if<ast::Dot>(&call->callee) : nullptr;
}

bool own_module_member(const Codegen& cg, const ast::Dot& dot) {
    const ast::Alias* alias = dot.base->as<ast::Alias>();
    return alias && cg.decls.resolve_alias(*alias) == cg.decls.module;
}

bool io_member(const Codegen& cg, const ast::Dot& dot) {
    const ast::Alias* alias = dot.base->as<ast::Alias>();
    return alias && cg.decls.resolve_alias(alias->segments) == std::vector<std::string>{"IO"};
}

// `&name/arity`: the Python function it names.
Result<std::string> capture_by_name(Codegen& cg, const Call& slash, std::uint64_t arity, Lines& pre) {
    const Term& target = slash.args[0];
    std::string name;
    if (const ast::Var* var = target.as<ast::Var>()) {
        if (arity == 1 && (var->name == "inspect" || var->name == "to_string")) {
            return builtin_ref(cg, var->name == "inspect" ? "repr" : "str");
        }
        name = var->name;
    } else if (const ast::Atom* atom = target.as<ast::Atom>()) {
        name = atom->name;
    } else if (const ast::Dot* dot = member_target(target)) {
        if (io_member(cg, *dot)) return io_function(cg, dot->name, arity == 1, slash.span);
        // A function of this module goes by its own name, "_" in front when it is private at this arity.
        if (!own_module_member(cg, *dot)) {
            std::size_t noted = cg.record.remote_refs.size();
            PEL_ASSIGN(std::string member, emit_expr(cg, target, pre));
            // The bare `M.f` of `&M.f/2` was noted as a name; it is a capture of f/2.
            if (cg.record.remote_refs.size() > noted) {
                RemoteRef& ref = cg.record.remote_refs.back();
                ref.kind = RemoteRef::Kind::Capture;
                ref.arity = arity;
                ref.written += "/" + std::to_string(arity);
            }
            return member;
        }
        name = dot->name;
    } else {
        return cg.error(slash.span, "cannot capture " + ast::debug(target));
    }
    bool defined = cg.decls.functions.contains(FnKey{name, arity});
    // Written with its module (`&M.length/1`), a name is that module's function, never a built-in.
    if (!defined && !target.is<ast::Call>()) {
        PEL_ASSIGN(std::optional<std::string> builtin, capture_builtin(cg, name, arity, slash.span));
        if (builtin) return std::move(*builtin);
    }
    std::string python = map_ident(name);
    if (cg.decls.private_fns.contains(FnKey{name, arity})) python.insert(python.begin(), '_');
    FnKey key{name, arity};
    const ImportedModule* imported = defined ? nullptr : imported_function(cg.decls, cg.project.exports, key);
    std::string callee = target.is<ast::Call>() ? python : unknown_function_ref(cg, python, key);
    if (defined) {
        read_function(cg, python);
    } else if (imported) {
        read_imported_function(cg, python, key, imported->name, slash.span);
    }
    const ast::Dot* own = member_target(target);
    if (!defined && (own || cg.scratch.load_use || (!imported && may_call_missing_function(cg, python, name)))) {
        std::string written = own ? ast::join_dotted(own->base->as<ast::Alias>()->segments) + "." + name : name;
        written += "/" + std::to_string(arity);
        cg.record.missing_functions.push_back(
            {python, std::move(written), name, arity, false, true, cg.scratch.load_use, slash.span});
    }
    return callee;
}

constexpr std::uint64_t kMaxCaptureParams = 255;

// `&(... &1 ...)`: a lambda of as many parameters as the highest placeholder.
Result<std::string> capture_with_placeholders(Codegen& cg, const Call& capture) {
    const Term& body = capture.args[0];
    std::uint64_t count = max_placeholder(body);
    if (count == 0) {
        return cg.error(capture.span, "a capture expression must use &1-style placeholders or name/arity");
    }
    // The lambda gets a parameter for every number up to the highest: `&(&99999999999)` would ask
    // for more than memory holds.
    if (count > kMaxCaptureParams) {
        return cg.error(capture.span, "capture placeholder &" + std::to_string(count) +
                                          " is too high: a capture takes at most " + std::to_string(kMaxCaptureParams) +
                                          " arguments");
    }
    const Term& renamed = rewrite_once(cg, capture, [&] { return rename_placeholders(body); });
    auto runs_later = enter(cg.scratch.load_use, std::nullopt);
    auto rescue = enter(cg.scratch.rescue_scope, nested_fn_rescue_scope(cg.scratch.rescue_scope));
    Lines pre;
    std::uint64_t from = event_mark(cg);
    auto inner_names = enter(cg.scratch.own_names, std::map<std::string, std::string>{});
    PEL_ASSIGN(std::string text, emit_expr(cg, renamed, pre));
    inner_names.finish();
    drop_events(cg, from);
    if (!pre.empty()) {
        return cg.error(capture.span, "capture bodies must be simple expressions; use fn ... end instead");
    }
    std::vector<std::string> params;
    for (std::uint64_t i = 1; i <= count; ++i) params.push_back("_pel_cap" + std::to_string(i));
    std::set<std::string> reads;
    scope_reads(renamed, reads);
    for (const std::string& param : params) reads.erase(param);
    std::vector<std::string> captures = closure_captures(cg, reads);
    note_capture_reads(cg, captures);
    return lambda_head(cg, params, captures) + text;
}

}  // namespace

std::vector<std::string> closure_captures(const Codegen& cg, const std::set<std::string>& names) {
    std::vector<std::string> captured;
    if (!cg.scratch.fn_frame) return captured;
    for (const std::string& name : names) {
        if (cg.scratch.fn_frame->scope.contains(name)) captured.push_back(name);
    }
    return captured;
}

Result<std::string> emit_fn_inner(Codegen& cg, const Call& call, Lines& pre) {
    if (std::optional<std::vector<std::string>> params = lambda_param_names(call)) {
        if (const std::optional<FnUsage>& failed = cg.scratch.fn_replays[&call].failed_try) {
            replay(cg, *failed);
            return lift(cg, call, pre);
        }
        UsageProbe probe(cg);
        PEL_ASSIGN(std::optional<std::string> lambda, try_lambda(cg, call, *params));
        if (lambda) return std::move(*lambda);
        cg.scratch.fn_replays[&call].failed_try = probe.used(cg);
    }
    return lift(cg, call, pre);
}

Result<std::string> emit_capture(Codegen& cg, const Call& call, Lines& pre) {
    const Call* slash = call.args[0].call_named("/");
    const ast::Int* arity = slash && slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
    // `&(&1 / 2)` has the shape of a name and an arity; its placeholder makes it a capture body.
    const ast::Var* target = arity ? slash->args[0].as<ast::Var>() : nullptr;
    bool placeholder_target = target && target->name.starts_with("&");
    if (arity && !placeholder_target) {
        return capture_by_name(cg, *slash, static_cast<std::uint64_t>(arity->value), pre);
    }
    return capture_with_placeholders(cg, call);
}

}  // namespace pel::codegen
