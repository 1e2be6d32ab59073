/*
 * Finds documentation for a module or one of its functions by parsing the module's source.
 * find_doc locates the file among the discovered project sources, then the installed ones;
 * doc_from_source parses it and feeds each statement of every defmodule do-body to one DocWalk.
 * The walk collects documentation attributes into `pending` until a definition consumes them; for
 * the requested function it keeps the first attached docs and records the arities and bodies of
 * its clauses. function_doc then adds a recursion note computed from those bodies.
 */
#include "project/doc_lookup.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "codegen/self_calls.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "project/files.h"
#include "project/python_env.h"
#include "project/sources.h"

namespace pel::project {
namespace {

using ast::Call;
using ast::Term;
using doc::DocInfo;

bool is_definition(std::string_view name) {
    // The async forms are matched as single names containing a space.
    return name == "def" || name == "defp" || name == "defmacro" || name == "async def" || name == "async defp";
}

// The guarded head of a definition with its `when` layers removed; nothing
// for a `when` without arguments.
const Term* unguarded_head(const Term& head) {
    const Term* term = &head;
    // Layers can nest, e.g. `f(x) when a when b`; each step follows the first argument.
    while (const Call* guard = term->call_named("when")) {
        if (guard->args.empty()) return nullptr;
        term = &guard->args.front();
    }
    return term;
}

std::optional<std::string_view> def_name(const Term& head) {
    const Term* term = unguarded_head(head);
    if (!term) return std::nullopt;
    // A call head gives its name; a bare variable is a head written without parentheses.
    if (const Call* call = term->as<Call>()) {
        if (const std::string* name = call->name()) return *name;
        return std::nullopt;
    }
    if (const ast::Var* var = term->as<ast::Var>()) return var->name;
    return std::nullopt;
}

// The number of arguments of a definition's head that have a default (`acc \\\\ 0`).
std::uint64_t defaulted_count(const Term& head) {
    const Term* term = unguarded_head(head);
    const Call* call = term ? term->as<Call>() : nullptr;
    if (!call) return 0;
    return static_cast<std::uint64_t>(
        std::count_if(call->args.begin(), call->args.end(), [](const Term& arg) { return arg.call_named("\\\\"); }));
}

std::string locale_of_key(std::string_view key) {
    std::string locale(key);
    for (char& c : locale) {
        // E.g. "pt_BR" becomes "pt-BR".
        if (c == '_') c = '-';
    }
    return locale;
}

// The walk over the module bodies of one file. Documentation attributes
// collect in `pending` until the next definition, which takes them (when it is
// the requested function) or drops them.
struct DocWalk {
    std::string_view file;
    std::optional<std::string_view> function;
    // Attributes gathered since the last definition.
    std::optional<DocInfo> pending;
    // The docs of the first clause of the requested function.
    std::optional<DocInfo> found;
    std::optional<DocInfo> module_doc;
    // Every arity by which callers can reach the function, used to recognize self-calls.
    std::set<std::uint64_t> arities;
    std::vector<const Term*> bodies;  // into the parsed tree, which outlives the walk

    DocWalk(std::string_view file, std::optional<std::string_view> function) : file(file), function(function) {}

    Status visit(const Term& statement) {
        const Call* call = statement.as<Call>();
        const std::string* name = call ? call->name() : nullptr;
        // Statements that are not named calls are skipped and leave pending as it is.
        if (!name) return ok();
        if (is_definition(*name)) {
            definition(*call);
            return ok();
        }
        return attribute(*name, *call);
    }

    void definition(const Call& def) {
        // Pending is taken before any check, so docs written above another function never carry
        // over to the next definition.
        std::optional<DocInfo> attached = std::move(pending);
        pending.reset();
        // With no function requested, only module docs matter.
        if (def.args.empty() || !function) return;
        std::optional<std::string_view> name = def_name(def.args.front());
        if (name != function) return;
        // Only the first clause's docs are kept, but every clause still adds arities and a body.
        if (!found) found = std::move(attached);
        if (std::optional<std::uint64_t> arity = def_head_arity(def.args.front())) {
            // A call that leaves out defaulted arguments calls the same function.
            std::uint64_t least = *arity - defaulted_count(def.args.front());
            for (std::uint64_t n = least; n <= *arity; ++n) arities.insert(n);
        }
        if (const Term* body = Term::keyword_arg(def.args, "do")) bodies.push_back(body);
    }

    Status attribute(std::string_view name, const Call& call) {
        // `@doc` starts a pending doc when none exists yet.
        if (name == "@doc") return doc::merge_doc_value(file, call, pending_doc(), "@doc");
        if (name == "@doc_trans") {
            // A translation with no doc before it is dropped.
            if (!pending) return ok();
            return doc::merge_doc_trans(file, call, *pending, "@doc_trans");
        }
        if (name == "@moduledoc") {
            // The module doc is created by the first `@moduledoc`; a `@moduledoc_trans` before it
            // is ignored.
            if (!module_doc) module_doc.emplace();
            return doc::merge_doc_value(file, call, *module_doc, "@moduledoc");
        }
        if (name == "@moduledoc_trans") {
            if (!module_doc) return ok();
            return doc::merge_doc_trans(file, call, *module_doc, "@moduledoc_trans");
        }
        if (name == "@example") {
            PEL_ASSIGN(std::string example, doc::example_from_args(file, call));
            pending_doc().examples.push_back(std::move(example));
            return ok();
        }
        if (name == "@spec") {
            // The spec is stored as printed text with its `@spec` prefix.
            if (call.args.empty()) return ok();
            pending_doc().signatures.push_back("@spec " + printer::print_expr(call.args.front()));
            return ok();
        }
        // Any other attribute is ignored.
        if (name == "@param") add_param(call);
        if (name == "@param_trans") add_param_trans(call);
        return ok();
    }

    DocInfo& pending_doc() {
        if (!pending) pending.emplace();
        return *pending;
    }

    void add_param(const Call& call) {
        // Needs `@param name "text"`: a variable and a plain string, stored under the locale
        // "default".
        if (call.args.size() < 2) return;
        const ast::Var* var = call.args[0].as<ast::Var>();
        std::optional<std::string> text = Term::as_plain_str(call.args[1]);
        if (!var || !text) return;
        pending_doc().params.push_back({var->name, {{"default", std::move(*text)}}});
    }

    void add_param_trans(const Call& call) {
        // Translations attach only to a parameter already declared in the pending doc; each Pair
        // whose value is a plain string adds one locale text.
        if (call.args.empty() || !pending) return;
        const ast::Var* var = call.args[0].as<ast::Var>();
        if (!var) return;
        doc::ParamDoc* entry = nullptr;
        for (doc::ParamDoc& param : pending->params) {
            if (param.name != var->name) continue;
            entry = &param;
            break;
        }
        if (!entry) return;
        for (std::size_t i = 1; i < call.args.size(); ++i) {
            const ast::Pair* pair = call.args[i].as<ast::Pair>();
            if (!pair) continue;
            std::optional<std::string> text = Term::as_plain_str(*pair->value);
            if (text) entry->texts.push_back({locale_of_key(pair->key), std::move(*text)});
        }
    }

    // The requested function's documentation with its recursion note.
    std::optional<DocInfo> function_doc() && {
        // A note on its own creates an empty doc, so a documented recursion shows even without
        // `@doc`.
        std::optional<std::string> note = recursion_note();
        if (note) {
            if (!found) found.emplace();
            found->recursion = std::move(note);
        }
        return std::move(found);
    }

    std::optional<std::string> recursion_note() const {
        for (const Term* body : bodies) {
            // A tail self-call in any clause gives "loop" and wins over "stack"; callers must have
            // set function, since it is dereferenced here.
            if (codegen::term_has_tail_self(*body, *function, arities)) return "loop";
        }
        for (const Term* body : bodies) {
            if (codegen::calls_self(*body, *function, arities)) return "stack";
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::uint64_t> def_head_arity(const Term& head) {
    const Term* term = unguarded_head(head);
    if (!term) return std::nullopt;
    if (const Call* call = term->as<Call>()) {
        if (!call->name()) return std::nullopt;
        return call->args.size();
    }
    // A bare variable head has arity 0; a call without a name has none.
    if (term->is<ast::Var>()) return 0;
    return std::nullopt;
}

Result<std::optional<fs::path>> module_source(const Config& config, std::string_view module) {
    PEL_ASSIGN(SourceList sources, discover_sources(config));
    for (SourceFile& source : sources) {
        // Project sources are matched by their dotted module name before installed sources are
        // searched.
        if (ast::join_dotted(source.module) == module) return std::optional<fs::path>(std::move(source.path));
    }
    return find_installed_source(config, module);
}

Result<std::optional<DocInfo>> doc_from_source(const fs::path& source, std::optional<std::string_view> function) {
    std::string label = display(source);
    PEL_ASSIGN(std::string text, read_utf8_file(source));
    PEL_ASSIGN(Term tree, parser::parse_file(label, text));
    DocWalk walk(label, function);
    for (const Term& item : ast::block_items(tree)) {
        const Call* module = item.call_named("defmodule");
        // One walk spans every defmodule in the file; modules without a do-body are skipped.
        if (!module || module->args.empty()) continue;
        const Term* body = Term::keyword_arg(module->args, "do");
        if (!body) continue;
        for (const Term& statement : ast::block_items(*body)) PEL_TRY(walk.visit(statement));
    }
    // Without a function, only the module doc is returned.
    if (!function) return std::move(walk.module_doc);
    return std::move(walk).function_doc();
}

Result<std::optional<DocInfo>> find_doc(const Config& config, std::string_view module,
                                        std::optional<std::string_view> function) {
    PEL_ASSIGN(std::optional<fs::path> source, module_source(config, module));
    // An unknown module gives no doc rather than an error.
    if (!source) return std::optional<DocInfo>();
    return doc_from_source(*source, function);
}

}  // namespace pel::project
