// References that generated Python could only fail on: a module that nothing
// provides, a struct field the struct does not declare, a function of another
// project module that it does not define at the arity called. Each is refused
// only when nothing that the compiler cannot see could make it work.
#include "codegen/emit/references.h"

#include <algorithm>
#include <array>

#include "codegen/emit/python_names.h"
#include "codegen/judge/faults.h"
#include "codegen/state.h"
#include "codegen/text.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {}  // namespace

void note_raw_name(RawNames& raw, std::string_view name, bool attribute) {
    // What Python code binds a name chosen as it runs with.
    static constexpr std::array<std::string_view, 9> kDynamicBinders = {
        "globals", "locals", "vars", "exec", "eval", "setattr", "__dict__", "__builtins__", "__setattr__"};
    if (one_of(kDynamicBinders, name)) raw.binds_anything = true;
    if (!attribute) raw.names.insert(python_identity(name));
}

std::string reference_owner(const Codegen& cg) {
    return cg.scratch.load_use ? load_owner(*cg.scratch.load_use) : "this code";
}

bool may_call_missing_function(Codegen& cg, const std::string& python, const std::string& name) {
    std::string identity = python_identity(python);
    // A built-in that no function of the module hides is what the call gets.
    if (is_python_builtin(identity) && !defines_any_arity(cg.decls.functions, name)) return false;
    if (!cg.scratch.definition) return true;
    DefinitionVars& definition = *cg.scratch.definition;
    if (!definition.names) {
        auto& names = definition.names.emplace();
        std::vector<const Term*> pending(definition.terms.begin(), definition.terms.end());
        while (!pending.empty()) {
            const Term& term = *pending.back();
            pending.pop_back();
            if (const ast::Var* var = term.as<ast::Var>()) {
                std::string hygienic = hygienic_name(var->name, var->mark);
                names.try_emplace(python_identity(hygienic), std::move(hygienic));
            }
            // The name of `&name/arity` is a function's, not a variable's.
            if (const Call* capture = term.call_named("&"); capture && capture->args.size() == 1) {
                const Call* slash = capture->args[0].call_named("/");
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
    if (cg.project_packages) return *cg.project_packages;
    std::set<std::string>& paths = cg.project_packages.emplace();
    for (const std::string& dotted : cg.project.modules) {
        std::vector<std::string> segments;
        for (std::string_view rest = dotted; !rest.empty();) {
            std::size_t dot = std::min(rest.find('.'), rest.size());
            segments.emplace_back(rest.substr(0, dot));
            rest.remove_prefix(std::min(dot + 1, rest.size()));
        }
        std::string path = resolve_module_path(cg.project, segments);
        for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
            paths.insert(path.substr(0, dot));
        }
        paths.insert(std::move(path));
    }
    return paths;
}

}  // namespace

Status check_module_known(const Codegen& cg, std::span<const std::string> segments, Span at) {
    // A single name may be a Python module's.
    if (segments.size() < 2) return ok();
    std::string dotted = ast::join_dotted(segments);
    if (cg.project.modules.contains(dotted) || cg.project.installed_modules.contains(dotted)) return ok();
    // A package that holds project modules is a namespace Python imports; inside one of the project's
    // packages or modules, no Python module can stand in for a missing one.
    const std::set<std::string>& packages = project_packages(cg);
    std::span<const std::string> parent = segments.first(segments.size() - 1);
    if (packages.contains(module_py_path(segments)) || !packages.contains(module_py_path(parent))) return ok();
    CloseName close(dotted);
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

std::vector<std::string> written_fields(const Term& fields) {
    std::vector<std::string> names;
    const ast::List* list = fields.as<ast::List>();
    if (!list) return names;
    for (const Term& item : list->items) {
        if (const ast::Pair* pair = item.as<ast::Pair>()) names.push_back(pair->key);
    }
    return names;
}

}  // namespace

Status check_struct_fields(Codegen& cg, std::span<const std::string> segments, const Term& fields, Span at,
                           StructUse use) {
    std::vector<std::string> written = written_fields(fields);
    std::string dotted = ast::join_dotted(segments);
    if (std::equal(segments.begin(), segments.end(), cg.decls.module.begin(), cg.decls.module.end())) {
        if (!cg.decls.struct_fields) {
            // Unless something else binds the class's name, nothing answers to it.
            if (use == StructUse::Literal) {
                std::string cls = struct_class_name(segments);
                cg.record.missing_functions.push_back(
                    {cls, "%" + dotted + "{}", cls, 0, true, false, cg.scratch.load_use, at, true});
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

std::optional<KeywordArgs> keyword_args(std::span<const Term> args) {
    std::size_t positional = args.size();
    while (positional > 0 && args[positional - 1].is<ast::Pair>()) --positional;
    if (positional == args.size()) return std::nullopt;
    KeywordArgs keywords{positional, {}};
    for (const Term& arg : args.subspan(positional)) keywords.keys.push_back(arg.as<ast::Pair>()->key);
    return keywords;
}

void note_keyword_call(Codegen& cg, const ast::Alias* alias, const std::string& name, std::span<const Term> args,
                       Span at) {
    std::optional<KeywordArgs> keywords = keyword_args(args);
    if (!keywords) return;
    std::string written = alias ? ast::join_dotted(alias->segments) + "." + name : name;
    written += "/" + std::to_string(args.size());
    cg.record.keyword_calls.push_back(
        {name, std::move(written), args.size(), std::move(*keywords), cg.scratch.load_use, at});
}

namespace {}  // namespace

}  // namespace pel::codegen
