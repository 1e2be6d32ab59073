// Function compilation: one gathered definition becomes one Python function,
// a plain `def` for a single clause of plain parameters, else a `match` over
// the argument tuple; tail self-calls restart a `while True:` loop.
#include "codegen/emit/functions.h"

#include <map>
#include <utility>

#include "codegen/emit/annotations.h"
#include "codegen/emit/control_forms.h"
#include "codegen/emit/docstrings.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/lints.h"
#include "codegen/emit/patterns.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/statements.h"
#include "codegen/scope.h"
#include "codegen/self_calls.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/scoped.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

struct SpecHints {
    Lines params;
    std::string ret;
};

// What every part of one function's text shares.
struct FnShape {
    std::set<std::uint64_t> arities;
    std::string arity_text;  // "1,2"
    std::string py_name;
    std::string def_keyword;
    std::optional<SpecHints> hints;
    Lines keyword_only;  // "c=c" for each captured name
    bool tail_self = false;
};

FnShape shape_of(const Codegen& cg, const FnDef& fn) {
    FnShape shape;
    for (const Clause& clause : fn.clauses) shape.arities.insert(clause.params.size());
    for (std::uint64_t arity : shape.arities) {
        if (!shape.arity_text.empty()) shape.arity_text += ",";
        shape.arity_text += std::to_string(arity);
    }
    shape.py_name = python_fn_name(fn);
    shape.def_keyword = fn.is_async ? "async def" : "def";
    for (const std::string& name : fn.captures) {
        std::string python = variable_name(cg, name);
        shape.keyword_only.push_back(python + "=" + python);
    }
    for (const Clause& clause : fn.clauses) {
        if (!term_has_tail_self(clause.body, fn.name, shape.arities)) continue;
        shape.tail_self = true;
        break;
    }
    return shape;
}

// Whether the module defines the name only by defp, at whatever arity.
bool is_private_function(const Codegen& cg, const std::string& name) {
    auto it = cg.decls.private_fns.lower_bound(FnKey{name, 0});
    return it != cg.decls.private_fns.end() && it->first == name;
}

Status emit_decorators(Codegen& cg, const FnDef& fn, Lines& lines) {
    for (const Term& decorator : fn.decorators) {
        Span at = span_of(decorator);
        Span at_load_span = at.line ? at : fn.span;
        auto at_load = enter(cg.scratch.load_use, LoadUse{LoadUse::Kind::Decorator, fn.name, at_load_span});
        // A bare name is read as the module loads, as a call of it would be; no variable is bound there.
        const ast::Var* bare = decorator.as<ast::Var>();
        if (bare && bare->mark) bare = nullptr;
        if (bare && is_private_function(cg, bare->name)) {
            std::string text = "_" + map_ident(bare->name);
            read_function(cg, text);
            lines.push_back("@" + text);
            continue;
        }
        Lines pre;
        PEL_ASSIGN(std::string text, emit_expr(cg, decorator, pre));
        if (!pre.empty()) return cg.error_at_term(decorator, "@decorate expressions must be simple expressions");
        if (bare)
            cg.record.missing_functions.push_back(
                {text, bare->name, bare->name, 0, true, false, cg.scratch.load_use, at_load_span});
        lines.push_back("@" + text);
    }
    return ok();
}

Status check_param_docs(const Codegen& cg, const FnDef& fn) {
    if (!fn.doc || fn.doc->params.empty()) return ok();
    std::set<std::string> names;
    for (const Clause& clause : fn.clauses) {
        for (const Term& param : clause.params) collect_vars(param, names);
    }
    for (const doc::ParamDoc& param : fn.doc->params) {
        if (names.count(param.name)) continue;
        return cg.error(fn.span, "@param " + param.name + " names no parameter of " + fn.name + " (LDR-0018-R002)");
    }
    return ok();
}

Result<std::optional<SpecHints>> spec_hints(Codegen& cg, const FnDef& fn, const FnShape& shape) {
    if (!fn.spec) return std::optional<SpecHints>();
    const Call* spec = fn.spec->as<Call>();
    const Call* head = spec && !spec->args.empty() ? spec->args[0].as<Call>() : nullptr;
    if (!head || !head->name()) return cg.error_at_term(*fn.spec, "@spec head must be `name(types)` (LDR-0017-R001)");
    if (*head->name() != fn.name) {
        return cg.error(fn.span,
                        "@spec names " + *head->name() + " but the definition is " + fn.name + " (LDR-0017-R001)");
    }
    if (!shape.arities.count(head->args.size())) {
        return cg.error(fn.span, "@spec for " + fn.name + "/" + std::to_string(head->args.size()) +
                                     " matches no clause (arities: " + shape.arity_text + ") (LDR-0017-R001)");
    }
    // Python evaluates annotations when it defines the function, as the module loads.
    auto at_load = enter(cg.scratch.load_use, LoadUse{LoadUse::Kind::Annotation, fn.name, fn.span});
    SpecHints hints;
    for (const Term& type : head->args) {
        PEL_ASSIGN(std::string hint, spec_hint(cg, type));
        hints.params.push_back(annotation_ref(cg, std::move(hint)));
    }
    if (spec->args.size() > 1) {
        PEL_ASSIGN(std::string hint, spec_hint(cg, spec->args[1]));
        hints.ret = annotation_ref(cg, std::move(hint));
    }
    return std::optional<SpecHints>(std::move(hints));
}

void warn_stack_recursion(Codegen& cg, const FnDef& fn, const FnShape& shape) {
    if (shape.tail_self || fn.allow.count("stack_recursion")) return;
    for (const Clause& clause : fn.clauses) {
        if (!calls_self(clause.body, fn.name, shape.arities)) continue;
        cg.record.warnings.push_back(cg.error(
            fn.span, fn.name + "/" + shape.arity_text +
                         " is self-recursive outside tail position: it grows the Python call stack (~1000 frames); "
                         "make the self-call the last expression (accumulator form) or assert constant stack with "
                         "recur (LDR-0019-R007)"));
        return;
    }
}

// A clause body in return mode, with `target` as the tail-call target while it is emitted.
Result<Lines> clause_body(Codegen& cg, const Term& body, std::optional<CurrentFn> target) {
    auto tail_target = enter(cg.scratch.current_fn, std::move(target));
    Lines lines;
    PEL_TRY(emit_stmt_block(cg, body, Mode::Return, 0, lines));
    return lines;
}

// The lines of a function body, in a `while True:` loop when a tail self-call restarts it: each nested
// line is indented once, where it is added, to the depth it ends at.
struct BodyLines {
    Lines lines;
    std::size_t base = 0;  // the levels that every line of the body takes

    explicit BodyLines(bool in_loop) : base(in_loop ? 1 : 0) {
        if (in_loop) lines.push_back("while True:");
    }
    void add(std::string line, std::size_t levels = 0) {
        line.insert(0, 4 * (base + levels), ' ');
        lines.push_back(std::move(line));
    }
    void add_all(Lines&& nested, std::size_t levels = 0) { push_indented(lines, std::move(nested), base + levels); }
};

Result<Lines> single_clause(Codegen& cg, const FnDef& fn, const FnShape& shape, std::string& header) {
    const Clause& clause = fn.clauses.front();
    Lines names;
    for (const Term& param : clause.params) names.push_back(variable_name(cg, *param.as<ast::Var>()));
    Lines defaults;
    for (const Term& value : fn.defaults) {
        Lines dropped;
        PEL_ASSIGN(std::string text, emit_expr(cg, value, dropped));
        defaults.push_back(std::move(text));
    }
    bool use_hints = shape.hints && shape.hints->params.size() == names.size();
    Lines params;
    std::size_t first_default = names.size() - defaults.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string text = use_hints ? names[i] + ": " + shape.hints->params[i] : names[i];
        if (i >= first_default) {
            text += text.find(':') == std::string::npos ? "=" : " = ";
            text += defaults[i - first_default];
        }
        params.push_back(std::move(text));
    }
    std::string param_list = join(params, ", ");
    if (!shape.keyword_only.empty()) {
        param_list += (params.empty() ? "*, " : ", *, ") + join(shape.keyword_only, ", ");
    }
    header = shape.def_keyword + " " + shape.py_name + "(" + param_list + ")";
    if (shape.hints) header += " -> " + shape.hints->ret;
    header += ":";

    if (!shape.tail_self) return clause_body(cg, clause.body, std::nullopt);
    PEL_ASSIGN(Lines body, clause_body(cg, clause.body, CurrentFn{fn.name, shape.arities, names, defaults}));
    BodyLines loop(true);
    loop.add_all(std::move(body));
    return std::move(loop.lines);
}

Result<Lines> dispatch(Codegen& cg, const FnDef& fn, const FnShape& shape, std::string& header) {
    std::string suffix = shape.keyword_only.empty() ? "" : ", " + join(shape.keyword_only, ", ");
    header = shape.def_keyword + " " + shape.py_name + "(*_pel_args" + suffix + ")";
    if (shape.hints) header += " -> " + shape.hints->ret;
    header += ":";

    // A failed guard must not leave behind a capture that shadows a name the function captured.
    std::set<std::string> outer(fn.captures.begin(), fn.captures.end());
    std::optional<CurrentFn> target;
    if (shape.tail_self) target = CurrentFn{fn.name, shape.arities, std::nullopt, {}};
    BodyLines lines(shape.tail_self);
    lines.add("match _pel_args:");
    for (const Clause& clause : fn.clauses) {
        PEL_ASSIGN(ClauseMatch match, compile_clause(cg, clause.params, clause.guard, &outer));
        std::string line = match.patterns.empty() ? "case ()" : "case (" + join(match.patterns, ", ") + ",)";
        if (!match.guards.empty()) line += " if " + join(match.guards, " and ");
        PEL_ASSIGN(Lines body, clause_body(cg, clause.body, target));
        line += ':';
        lines.add(std::move(line), 1);
        lines.add_all(std::move(match.moves), 2);
        lines.add_all(std::move(body), 2);
    }
    std::string error_class = match_error_ref(cg);
    std::string_view name = is_lifted_fn_name(fn.name) ? kAnonymousFnLabel : std::string_view(fn.name);
    lines.add("raise " + error_class + "(\"no clause of " + std::string(name) + "/" + shape.arity_text +
              " matched \" + " + builtin_ref(cg, "repr") + "(_pel_args))");
    return std::move(lines.lines);
}

// What a function's clauses bind, each pattern read once: the lints, the binding sites, the lasting
// names and the search for early reads all start from it.
struct FnBinds {
    std::vector<ClauseBinds> clauses;
    // How many places bind each name; the captured names and the parameters count as places of their own.
    std::map<std::string, std::size_t> sites;
};

FnBinds binds_of(const FnDef& fn) {
    FnBinds binds;
    binds.clauses.resize(fn.clauses.size());
    for (const std::string& name : fn.captures) ++binds.sites[name];
    for (std::size_t i = 0; i < fn.clauses.size(); ++i) {
        ClauseBinds& clause = binds.clauses[i];
        for (const Term& param : fn.clauses[i].params) pattern_binds(param, clause.params);
        for (const std::string& name : clause.params) ++binds.sites[name];
        scope_binders(fn.clauses[i].body, clause.body, binds.sites);
    }
    return binds;
}

std::set<std::string> lasting_binds_of(const FnDef& fn, std::span<const ClauseBinds> binds) {
    std::set<std::string> names(fn.captures.begin(), fn.captures.end());
    for (const ClauseBinds& clause : binds) names.insert(clause.params.begin(), clause.params.end());
    for (const Clause& clause : fn.clauses) sequential_binds(clause.body, names);
    return names;
}

}  // namespace

Result<std::string> compile_fun(Codegen& cg, const FnDef& fn) {
    // A function nested in another shares the names of the definition it belongs to.
    auto owner =
        enter(cg.scratch.naming_owner, cg.scratch.fn_frame ? cg.scratch.naming_owner : std::string_view(fn.name));
    FnShape shape = shape_of(cg, fn);
    // A function compiled inside another definition (a lifted fn) belongs to that definition.
    DefinitionVars own;
    if (!cg.scratch.definition) {
        for (const Clause& clause : fn.clauses) {
            for (const Term& param : clause.params) own.terms.push_back(&param);
            if (clause.guard) own.terms.push_back(clause.guard);
            own.terms.push_back(&clause.body);
        }
        for (const Term& value : fn.defaults) own.terms.push_back(&value);
        for (const Term& decorator : fn.decorators) own.terms.push_back(&decorator);
    }
    auto in_definition = enter(cg.scratch.definition, cg.scratch.definition ? cg.scratch.definition : &own);
    auto here = enter(cg.scratch.emitting_at, fn.span);
    // A lifted fn runs when it is called, outside any rescue clause around the place it is written.
    auto rescue = enter(cg.scratch.rescue_scope, nested_fn_rescue_scope(cg.scratch.rescue_scope));
    Lines lines;
    PEL_TRY(emit_decorators(cg, fn, lines));
    PEL_TRY(check_param_docs(cg, fn));
    PEL_ASSIGN(shape.hints, spec_hints(cg, fn, shape));
    warn_stack_recursion(cg, fn, shape);
    auto runs_later = enter(cg.scratch.load_use, std::nullopt);

    FnBinds binds = binds_of(fn);
    FnFrame frame{lint_function(cg, fn, shape.arity_text, binds.clauses),
                  std::move(binds.sites),
                  rescue_sites_of(fn),
                  lasting_binds_of(fn, binds.clauses),
                  {}};
    auto in_frame = enter(cg.scratch.fn_frame, &frame);
    auto no_target = enter(cg.scratch.current_fn, std::nullopt);
    auto async = enter(cg.scratch.in_async, fn.is_async);
    auto awaits = enter(cg.scratch.awaited, false);
    auto own_events = enter(cg.scratch.events, EmitEvents{});
    auto no_own_names = enter(cg.scratch.own_names, std::map<std::string, std::string>{});
    auto reads = enter(cg.record.global_reads, GlobalReads{});

    PEL_ASSIGN(std::optional<std::string> doc, docstring_text(cg, fn.doc, fn.span.line, fn.span.col));
    std::string header;
    Lines body;
    if (single_clause_form(fn)) {
        PEL_ASSIGN(body, single_clause(cg, fn, shape, header));
    } else {
        PEL_ASSIGN(body, dispatch(cg, fn, shape, header));
    }
    // Looked for once the body compiles, so that a fault of its form is reported as such first.
    PEL_TRY(check_read_order(cg, fn, shape.arity_text, binds.clauses, frame.scope, shape.tail_self));
    // What the body reads from outside must not be one of its own variables; a nested function reads
    // through this one, so its reads count for the enclosing function too.
    GlobalReads body_reads = reads.finish();
    rename_hiding_locals(cg, body_reads, frame.scope);
    merge_reads(cg.record.global_reads, std::move(body_reads), fn.span);
    lines.push_back(std::move(header));
    // A multi-line docstring keeps its own lines: only its first is indented.
    if (doc) lines.push_back("    \"\"\"" + docstring_body(*doc) + "\"\"\"");

    std::size_t size = 1;
    for (const std::string& line : lines) size += line.size() + 1;
    for (const std::string& line : body) size += line.size() + 5;
    std::string text;
    text.reserve(size);
    text += '\n';
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    for (const std::string& line : body) {
        if (!line.empty()) text += "    ";
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace pel::codegen
