// References that generated Python could only fail on: a module that nothing
// provides, a struct field the struct does not declare, a function of another
// project module that it does not define at the arity called. Each is refused
// only when nothing that the compiler cannot see could make it work.
#include <algorithm>
#include <array>

#include "codegen/internal.h"
#include "codegen/state.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and transpositions of
// adjacent bytes, each costing one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rolling rows of the distance table: `before` is row i-2, which the transposition step
    // needs; `previous` is row i-1; `current` is row i. Example, "ab" against "ba": row 1 comes
    // out [1,1,1], and at i=2, j=2 the swap of adjacent bytes gives before[0]+1 = 1, so the result
    // is 1 rather than the 2 that two substitutions would cost.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // Row 0 is the cost of building each prefix of `b` from nothing: j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // A transposition applies only when the last two bytes of each prefix are the same
            // pair in swapped order, and then costs one step on top of row i-2, two columns back.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // After both swaps `previous` holds the row just filled, `before` the one ahead of it, and
        // `current` the oldest row, which the next pass overwrites in full, starting at index 0.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // When `a` is empty the loop never runs and this is b.size(): one insertion per byte.
    return previous[b.size()];
}

}  // namespace

// The limit is a third of the length, at least 1, but kept below the length. A name of 6 bytes
// allows 2 edits and one of 2 bytes allows 1. One of 1 byte allows 0, and so does an empty name,
// so such names never get a suggestion, since an exact match is skipped.
CloseName::CloseName(std::string_view written) : written_(written) {
    // A third of the name may be wrong, and never all of it.
    limit_ = std::max<std::size_t>(1, written.size() / 3);
    if (limit_ >= written.size()) limit_ = written.size() - (written.empty() ? 0 : 1);
}

// Keeps the nearest candidate within the limit. On a tie the earlier candidate stays, because an
// equal distance is rejected, so the order of the calls decides between equals.
void CloseName::consider(std::string_view candidate) {
    if (candidate == written_) return;
    // The difference in length is a lower bound on the distance, so a candidate whose length is
    // too far off is dropped before the quadratic computation.
    std::size_t larger = std::max(candidate.size(), written_.size());
    std::size_t smaller = std::min(candidate.size(), written_.size());
    if (larger - smaller > limit_) return;
    std::size_t distance = edit_distance(written_, candidate);
    if (distance > limit_ || (best_ && distance >= distance_)) return;
    best_ = std::string(candidate);
    distance_ = distance;
}

// Lists every arity of `name` in the set, starting from arity 0 and stopping at the first key with
// another name. Example: with foo/1 and foo/3 and the separator ", " the text is "foo/1, foo/3". A
// name with no entries gives "".
std::string arities_text(const std::set<FnKey>& functions, const std::string& name, std::string_view sep) {
    std::string out;
    for (auto it = functions.lower_bound(FnKey{name, 0}); it != functions.end() && it->first == name; ++it) {
        if (!out.empty()) out += sep;
        out += name + "/" + std::to_string(it->second);
    }
    return out;
}

// Records what raw Python code binds or reads. A dynamic binder, even when it is written as an
// attribute such as `obj.__dict__`, marks the code as able to bind any name. Only names that are
// not attributes are kept, and they are kept by their Python identity.
void note_raw_name(RawNames& raw, std::string_view name, bool attribute) {
    // What Python code binds a name chosen as it runs with.
    static constexpr std::array<std::string_view, 9> kDynamicBinders = {
        "globals", "locals", "vars", "exec", "eval", "setattr", "__dict__", "__builtins__", "__setattr__"};
    if (one_of(kDynamicBinders, name)) raw.binds_anything = true;
    if (!attribute) raw.names.insert(python_identity(name));
}

// The owner named in messages is the load use being compiled, if there is one, else the text "this
// code".
std::string reference_owner(const Codegen& cg) { return cg.scratch.load_use ? load_owner(*cg.scratch.load_use) : "this code"; }

// Answers whether a call to `name`, compiled as `python`, may reach nothing at run time. It
// returns false for an unshadowed built-in and true when there is no definition in scope.
// Otherwise it returns true when no variable of the definition has that identity, or when the
// variable with that identity is renamed by the naming plan. A variable that keeps its name may
// hold the function, so the answer is then false.
bool may_call_missing_function(Codegen& cg, const std::string& python, const std::string& name) {
    std::string identity = python_identity(python);
    // A built-in that no function of the module hides is what the call gets.
    if (is_python_builtin(identity) && !defines_any_arity(cg.decls.functions, name)) return false;
    if (!cg.scratch.definition) return true;
    DefinitionVars& definition = *cg.scratch.definition;
    // The identity-to-variable map of a definition is built once, on the first call, and reused by
    // every later call while the same definition is in scope.
    if (!definition.names) {
        auto& names = definition.names.emplace();
        // Depth-first walk over every term of the definition, with an explicit stack in place of
        // recursion.
        std::vector<const Term*> pending(definition.terms.begin(), definition.terms.end());
        while (!pending.empty()) {
            const Term& term = *pending.back();
            pending.pop_back();
            if (const ast::Var* var = term.as<ast::Var>()) {
                std::string hygienic = hygienic_name(var->name, var->mark);
                // try_emplace keeps the first hygienic name met for an identity; later variables
                // that map to the same Python identity do not replace it.
                names.try_emplace(python_identity(hygienic), std::move(hygienic));
            }
            // The name of `&name/arity` is a function's, not a variable's.
            if (const Call* capture = term.call_named("&"); capture && capture->args.size() == 1) {
                const Call* slash = capture->args[0].call_named("/");
                // `continue` skips the children of the capture, so the `name` in `&name/2` is
                // never recorded as a variable.
                if (slash && slash->args.size() == 2 && slash->args[1].is<ast::Int>()) continue;
            }
            any_child(term, [&](const Term& child) {
                pending.push_back(&child);
                return false;
            });
        }
    }
    auto var = definition.names->find(identity);
    if (var == definition.names->end()) return true;
    // A variable that the naming plan gives a Python name of its own no longer answers to its name.
    return variable_name(cg, var->second) != var->second;
}

namespace {

// The Python paths of the project's modules and of every package that holds one.
const std::set<std::string>& project_packages(const Codegen& cg) {
    // The set is built on the first call and cached on the Codegen, so later changes to the
    // project's module list are not seen.
    if (cg.project_packages) return *cg.project_packages;
    std::set<std::string>& paths = cg.project_packages.emplace();
    for (const std::string& dotted : cg.project.modules) {
        std::vector<std::string> segments;
        // Splits the dotted name at each dot: "a.b.c" gives "a", "b", "c". Taking the min with the
        // size covers both the last segment, where find gives npos, and the step past the final
        // dot.
        for (std::string_view rest = dotted; !rest.empty();) {
            std::size_t dot = std::min(rest.find('.'), rest.size());
            segments.emplace_back(rest.substr(0, dot));
            rest.remove_prefix(std::min(dot + 1, rest.size()));
        }
        std::string path = resolve_module_path(cg, segments);
        // Adds every proper prefix of the resolved path, so "pkg.sub.mod" adds "pkg" and "pkg.sub"
        // before the full path is added below.
        for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
            paths.insert(path.substr(0, dot));
        }
        paths.insert(std::move(path));
    }
    return paths;
}

}  // namespace

// Refuses a dotted module name only when it is neither a project module nor an installed one, and
// its parent path is a project package or module while the name itself is not. Example: with
// project module app.core.util, the name app.core.utl fails. Its parent app.core is a project
// package, and the suggestion is app.core.util, at distance 1 within the limit of 4 that a 12-byte
// name allows.
Status check_module_known(const Codegen& cg, std::span<const std::string> segments, Span at) {
    // A single name may be a Python module's.
    if (segments.size() < 2) return ok();
    std::string dotted = ast::join_dotted(segments);
    if (cg.project.modules.contains(dotted) || cg.project.installed_modules.contains(dotted)) return ok();
    // A package that holds project modules is a namespace Python imports; inside one of the project's
    // packages or modules, no Python module can stand in for a missing one.
    const std::set<std::string>& packages = project_packages(cg);
    std::span<const std::string> parent = segments.first(segments.size() - 1);
    // A name whose parent lies outside the project's packages may still be supplied by some Python
    // module, so it passes.
    if (packages.contains(module_py_path(segments)) || !packages.contains(module_py_path(parent))) return ok();
    CloseName close(dotted);
    // Project modules are considered before installed ones, so on a tie in distance a project
    // module is suggested.
    for (const std::string& name : cg.project.modules) close.consider(name);
    for (const auto& [name, path] : cg.project.installed_modules) close.consider(name);
    std::string remedy = close.best() ? "did you mean " + *close.best() + "?" : "name a module that exists";
    return cg.error(at, "no module " + dotted +
                            " exists in the project or its installed packages, and the name lies in the project's "
                            "namespace " +
                            ast::join_dotted(parent) + ": loading this module would fail with a ModuleNotFoundError; " +
                            remedy);
}

namespace {

// Only the keys of key-value items of a list count as written fields; any other item is ignored,
// and a term that is not a list yields no fields.
std::vector<std::string> written_fields(const Term& fields) {
    std::vector<std::string> names;
    const ast::List* list = fields.as<ast::List>();
    if (!list) return names;
    for (const Term& item : list->items) {
        if (const ast::Pair* pair = item.as<ast::Pair>()) names.push_back(pair->key);
    }
    return names;
}

std::string_view struct_use_fault(StructUse use) {
    switch (use) {
    case StructUse::Update: return "updating it would fail with a TypeError";
    case StructUse::Pattern: return "the pattern can never match";
    case StructUse::Literal: break;
    }
    return "building it would fail with a TypeError";
}

StructUse struct_use(RemoteRef::Kind kind) {
    if (kind == RemoteRef::Kind::StructUpdate) return StructUse::Update;
    if (kind == RemoteRef::Kind::StructPattern) return StructUse::Pattern;
    return StructUse::Literal;
}

// The first of `written` that a struct with the fields `declared` lacks, as an error.
std::optional<std::string> undeclared_field(const std::string& module, std::span<const std::string> declared,
                                            std::span<const std::string> written, StructUse use) {
    std::set<std::string> known;
    // Fields are compared by the Python identity of their mapped names, so two spellings that
    // compile to the same Python name count as the same field.
    for (const std::string& field : declared) known.insert(python_identity(map_ident(field)));
    // Only the first unknown field is reported; its message lists the declared fields in declared
    // order and suggests the nearest of them.
    for (const std::string& field : written) {
        if (known.contains(python_identity(map_ident(field)))) continue;
        CloseName close(field);
        std::string list;
        for (const std::string& name : declared) {
            close.consider(name);
            if (!list.empty()) list += ", ";
            list += name;
        }
        std::string remedy = close.best() ? "did you mean `" + *close.best() + "`?" : "name a field it declares";
        return "struct " + module + " has no field `" + field + "` (its fields: " + list + "): " +
               std::string(struct_use_fault(use)) + "; " + remedy;
    }
    return std::nullopt;
}

}  // namespace

// In the struct's own module, fields are checked here against the fields already parsed. For
// another module the use is recorded as a RemoteRef, which check_remote_refs judges later against
// that module's exports. No error comes out of the remote path here.
Status check_struct_fields(Codegen& cg, std::span<const std::string> segments, const Term& fields, Span at,
                           StructUse use) {
    std::vector<std::string> written = written_fields(fields);
    std::string dotted = ast::join_dotted(segments);
    // The struct named is the one of the module being compiled.
    if (std::equal(segments.begin(), segments.end(), cg.decls.module.begin(), cg.decls.module.end())) {
        // With no fields parsed, a literal is recorded as a call of the class name at arity 0, so
        // it is flagged later only if nothing binds that name; updates and patterns pass.
        if (!cg.decls.struct_fields) {
            // Unless something else binds the class's name, nothing answers to it.
            if (use == StructUse::Literal) {
                std::string cls = struct_class_name(segments);
                cg.record.missing_functions.push_back({cls, "%" + dotted + "{}", cls, 0, true, false, cg.scratch.load_use, at, true});
            }
            return ok();
        }
        if (written.empty()) return ok();
        std::vector<std::string> declared;
        for (const StructField& field : *cg.decls.struct_fields) declared.push_back(field.name);
        if (std::optional<std::string> problem = undeclared_field(dotted, declared, written, use)) {
            return cg.error(at, *problem);
        }
        return ok();
    }
    // A project module's struct is judged by its exports, an installed one's by its shipped source.
    bool known = cg.project.modules.contains(dotted) || cg.project.installed_modules.contains(dotted);
    // An update copies the value it is given and a pattern tests it: only their fields can fail.
    if (!known || (use != StructUse::Literal && written.empty())) return ok();
    RemoteRef& ref = cg.record.remote_refs.emplace_back();
    ref.kind = use == StructUse::Update    ? RemoteRef::Kind::StructUpdate
               : use == StructUse::Pattern ? RemoteRef::Kind::StructPattern
                                           : RemoteRef::Kind::StructLiteral;
    ref.module = std::move(dotted);
    ref.fields = std::move(written);
    ref.span = at;
    return ok();
}

// Only calls into project modules are recorded; installed modules are not checked for functions.
// The written form is "Alias.name/argc", for example "M.f/2" for two arguments, and it has no
// arity for a reference of kind Name.
void note_remote_function(Codegen& cg, std::span<const std::string> segments, const ast::Alias& alias,
                          const std::string& name, RemoteRef::Kind kind, std::span<const Term> args, Span at) {
    std::string dotted = ast::join_dotted(segments);
    if (!cg.project.modules.contains(dotted)) return;
    std::size_t argc = args.size();
    RemoteRef& ref = cg.record.remote_refs.emplace_back();
    ref.keywords = keyword_args(args);
    ref.kind = kind;
    ref.module = std::move(dotted);
    ref.written = ast::join_dotted(alias.segments) + "." + name;
    if (kind != RemoteRef::Kind::Name) ref.written += "/" + std::to_string(argc);
    ref.name = name;
    ref.arity = argc;
    ref.loading = cg.scratch.load_use.has_value();
    ref.owner = reference_owner(cg);
    ref.span = at;
}

// Keywords are the run of key-value arguments at the end of the call. For (1, a: 2, b: 3) that
// gives 1 positional argument and the keys a and b. A pair followed by a positional argument
// counts as positional, and a call with no trailing pair yields nullopt.
std::optional<KeywordArgs> keyword_args(std::span<const Term> args) {
    std::size_t positional = args.size();
    while (positional > 0 && args[positional - 1].is<ast::Pair>()) --positional;
    if (positional == args.size()) return std::nullopt;
    KeywordArgs keywords{positional, {}};
    for (const Term& arg : args.subspan(positional)) keywords.keys.push_back(arg.as<ast::Pair>()->key);
    return keywords;
}

// Records only calls that pass keywords, with the written form "name/argc" or "Alias.name/argc",
// where the count includes the keywords.
void note_keyword_call(Codegen& cg, const ast::Alias* alias, const std::string& name, std::span<const Term> args,
                       Span at) {
    std::optional<KeywordArgs> keywords = keyword_args(args);
    if (!keywords) return;
    std::string written = alias ? ast::join_dotted(alias->segments) + "." + name : name;
    written += "/" + std::to_string(args.size());
    cg.record.keyword_calls.push_back({name, std::move(written), args.size(), std::move(*keywords), cg.scratch.load_use, at});
}

// A function with no recorded keyword parameters is treated as taking its arguments only by
// position. The default is a static, so the returned reference stays valid.
const KeywordParams& exported_keyword_params(const ModuleExports& exports, const std::string& name) {
    static const KeywordParams by_position{true, {}, 0};
    auto params = exports.keyword_params.find(name);
    return params == exports.keyword_params.end() ? by_position : params->second;
}

// Checks the keywords of a call against the Python signature the target compiles to, and returns
// the first problem. A keyword may name no parameter, may name one that is already filled, or a
// parameter without a default may be left unfilled. Example: with parameters x, y, z, two of them
// required, the call f(1, z: 3) fills x and z and leaves y, which gives "pass y as well".
std::optional<std::string> keyword_call_problem(std::string_view owner, std::string_view written, bool loading,
                                                const KeywordArgs& args, const KeywordTarget& target) {
    const KeywordParams& params = target.params;
    std::string header = target.python + "(" + (params.by_position ? "*_pel_args" : join(params.names, ", ")) + ")";
    auto fault = [&](const std::string& key, std::string_view why) {
        return std::string(owner) + " calls " + std::string(written) + " with the keyword argument `" + key +
               "`, but " + target.name + " of " + target.module + " compiles to `" + header + "`, " + std::string(why) +
               ": " + (loading ? "loading the module" : "running it") + " would fail with a TypeError; ";
    };
    // One keyword list in place of the keywords is the argument that follows the positional ones.
    auto as_list = [&]() -> std::optional<std::string> {
        // A keyword list is offered as a remedy only when the target defines the arity that counts
        // the list as one more positional argument.
        if (!target.functions.contains(FnKey{target.name, args.positional + 1})) return std::nullopt;
        std::string list;
        for (const std::string& key : args.keys) list += (list.empty() ? "" : ", ") + key + ": ...";
        return "pass the keywords as one keyword list: " + target.name + "(" + (args.positional ? "..., " : "") + "[" +
               list + "])";
    };
    if (params.by_position) {
        return fault(args.keys.front(), "which takes its arguments only by position") +
               as_list().value_or("pass every argument by position");
    }
    std::map<std::string, std::size_t> index;
    // Parameters are looked up by Python identity; if two share one, the first position wins.
    for (std::size_t i = 0; i < params.names.size(); ++i) index.try_emplace(python_identity(params.names[i]), i);
    std::vector<bool> filled(params.names.size(), false);
    // The min keeps more positional arguments than named parameters from writing past the end of
    // `filled`.
    std::fill_n(filled.begin(), std::min(args.positional, filled.size()), true);
    for (const std::string& key : args.keys) {
        std::string python = python_identity(map_ident(key));
        auto param = index.find(python);
        if (param == index.end()) {
            CloseName close(key);
            for (const std::string& name : params.names) close.consider(name);
            std::optional<std::string> list = as_list();
            std::string remedy = close.best() ? "did you mean `" + *close.best() + ":`?"
                                 : list       ? "name one of its parameters, or " + *list
                                              : "name one of its parameters";
            return fault(key, "which has no parameter named " + python) + remedy;
        }
        const std::string& name = params.names[param->second];
        if (filled[param->second]) {
            return fault(key, "whose parameter " + name + " the call already fills by position") + "pass " + name +
                   " only once";
        }
        filled[param->second] = true;
    }
    // Only the first `required` parameters lack defaults; each must be filled by position or by
    // keyword, and the error is reported at the first keyword of the call.
    for (std::size_t i = 0; i < params.required; ++i) {
        if (filled[i]) continue;
        const std::string& name = params.names[i];
        return fault(args.keys.front(),
                     "whose parameter " + name + " has no default and is filled neither by position nor by keyword") +
               "pass " + name + " as well";
    }
    return std::nullopt;
}

namespace {

// Whether `module`'s Python may bind the name through what it imports with `import` (which passes on
// what those modules import in turn) or through raw Python, as far as `exports` tells.
bool may_bind_otherwise(const ModuleExports& module, const std::string& identity, const ExportTable& exports) {
    // Walks the graph of `import` statements from `module`, and `seen` stops cycles. It answers
    // true as soon as a module's exports are incomplete, its raw Python may bind the name, a
    // module reached through imports names it, or an import is missing from the table. A module
    // that cannot be inspected cannot be ruled out.
    std::vector<const ModuleExports*> pending{&module};
    std::set<const ModuleExports*> seen{&module};
    while (!pending.empty()) {
        const ModuleExports& next = *pending.back();
        pending.pop_back();
        if (!next.complete || next.raw.may_bind(identity)) return true;
        if (&next != &module && next.names.contains(identity)) return true;
        for (const std::string& imported : next.imports) {
            const ExportEntry* entry = exports.find(imported);
            if (!entry) return true;
            if (seen.insert(&entry->second).second) pending.push_back(&entry->second);
        }
    }
    return false;
}

// Returns the first reason a call, capture or bare name into another project module fails, or
// nullopt when the target may still provide it.
std::optional<std::string> remote_call_problem(const RemoteRef& ref, const ModuleExports& target,
                                               const ExportTable& exports) {
    const std::string& module = ref.module;
    std::string consequence = ref.loading ? "loading the module would fail" : "running it would fail";
    std::string verb = ref.kind == RemoteRef::Kind::Capture ? " captures "
                       : ref.kind == RemoteRef::Kind::Name  ? " names "
                                                            : " calls ";
    // Finds the first entry of the name at any arity, to tell a function defined at other arities
    // from one not defined at all.
    auto it = target.functions.lower_bound(FnKey{ref.name, 0});
    if (it != target.functions.end() && it->first == ref.name) {
        // A function named bare is taken at whatever arity it has; a decorator, or raw Python, may replace
        // the function by one that takes other arities or keywords.
        if (ref.kind == RemoteRef::Kind::Name || target.decorated.contains(ref.name)) return std::nullopt;
        if (target.functions.contains(FnKey{ref.name, ref.arity})) {
            if (!ref.keywords) return std::nullopt;
            std::string python = map_ident(ref.name);
            // Raw Python that may rebind the function's Python name could change its signature, so
            // its keywords are not checked.
            if (target.raw.may_bind(python_identity(python))) return std::nullopt;
            return keyword_call_problem(
                ref.owner, ref.written, ref.loading, *ref.keywords,
                {module, ref.name, python, exported_keyword_params(target, ref.name), target.functions});
        }
        return ref.owner + verb + ref.written + ", but " + module + " defines " + ref.name + " only as " +
               arities_text(target.functions, ref.name, ", ") + ": " + consequence + "; define " + ref.name + "/" +
               std::to_string(ref.arity) + (ref.kind == RemoteRef::Kind::Capture ? " or capture" : " or call") +
               " a function that exists";
    }
    // A name with a leading "_" may be the Python name of a private function or a helper.
    std::string python = map_ident(ref.name);
    std::string identity = python_identity(python);
    // A name the module binds in any other way, or whose Python name starts with "_", is left
    // alone.
    if (python.starts_with('_') || target.names.contains(identity)) return std::nullopt;
    if (may_bind_otherwise(target, identity, exports)) return std::nullopt;
    // A private function is defined, but not as an attribute other modules can read.
    if (target.private_functions.contains(ref.name)) {
        return ref.owner + verb + ref.written + ", which " + module +
               " defines only as a private function: " + consequence +
               " with an AttributeError; define it with def instead of defp or call a function that exists";
    }
    CloseName close(ref.name);
    for (const FnKey& fn : target.functions) close.consider(fn.first);
    std::string remedy = close.best() ? "did you mean " + arities_text(target.functions, *close.best(), " or ") + "?"
                                      : "define it or call a function that exists";
    return ref.owner + verb + ref.written + ", which " + module + " does not define and nothing it imports " +
           "provides: " + consequence + " with an AttributeError; " + remedy;
}

bool is_struct_ref(RemoteRef::Kind kind) {
    return kind == RemoteRef::Kind::StructLiteral || kind == RemoteRef::Kind::StructUpdate ||
           kind == RemoteRef::Kind::StructPattern;
}

// With declared fields, the written fields are checked. Without them, only a literal is refused,
// and only when nothing in the module or its imports binds the class name derived from the
// module's last segment.
std::optional<std::string> struct_problem(const RemoteRef& ref, const ModuleExports& target,
                                          const ExportTable& exports) {
    StructUse use = struct_use(ref.kind);
    if (target.struct_fields) return undeclared_field(ref.module, *target.struct_fields, ref.fields, use);
    if (use != StructUse::Literal) return std::nullopt;
    // When the module name has no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole
    // name is used. "app.Point" gives "Point".
    std::string last = ref.module.substr(ref.module.rfind('.') + 1);
    std::string identity = python_identity(struct_class_name(std::span<const std::string>(&last, 1)));
    if (target.names.contains(identity) || may_bind_otherwise(target, identity, exports)) return std::nullopt;
    return "module " + ref.module + " declares no struct: building %" + ref.module +
           "{} would fail with an AttributeError; declare its fields with defstruct or name a struct that exists";
}

}  // namespace

// Reports only the first problem found, in the order the references were recorded. A module with
// missing or incomplete exports is checked only for struct fields, and only when it has a shipped
// struct field list; every other reference to such a module passes.
Status check_remote_refs(const std::string& file, std::span<const RemoteRef> refs, const ExportTable& exports) {
    for (const RemoteRef& ref : refs) {
        const ExportEntry* entry = exports.find(ref.module);
        std::optional<std::string> problem;
        if (!entry || !entry->second.complete) {
            const std::vector<std::string>* shipped = exports.shipped_struct(ref.module);
            if (shipped && is_struct_ref(ref.kind)) {
                problem = undeclared_field(ref.module, *shipped, ref.fields, struct_use(ref.kind));
            }
            if (problem) return Diagnostic(file, ref.span.line, ref.span.col, std::move(*problem));
            continue;
        }
        const ModuleExports& target = entry->second;
        if (is_struct_ref(ref.kind)) {
            problem = struct_problem(ref, target, exports);
        } else {
            problem = remote_call_problem(ref, target, exports);
        }
        if (problem) return Diagnostic(file, ref.span.line, ref.span.col, std::move(*problem));
    }
    return ok();
}

}  // namespace pel::codegen
