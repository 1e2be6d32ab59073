// Checks over a whole module body for Python names and module constant reads
// that would compile to Python which fails or silently does something else.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "codegen/state.h"
#include "codegen/internal.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// One read of a module definition found in a term: a declared module attribute, one of the
// module's functions at a given arity, or the module's own struct. `argc` is the arity read, and 0
// for attributes and structs. The aggregate initialisers below leave `captured` false except in
// `captured_function`.
struct ModuleRef {
    enum class Kind { Attribute, Function, OwnStruct };
    Kind kind;
    std::string name;
    std::size_t argc = 0;
    Span span;
    bool deferred = false;  // inside an anonymous function or capture, which runs later
    bool captured = false;  // `&name/arity`: the function itself, taken at once
};

// Walks a term and appends to `out` every read of this module's attributes, functions and own
// struct. `deferred` is passed down by value, so it holds only inside the subtree of an `fn` or
// `&` that set it.
struct RefCollector {
    const Codegen& cg;
    std::vector<ModuleRef>& out;

    void visit(const Term& term, bool deferred) {
        // Calls are where every kind of read is recognised. Any other term is searched through its
        // children, and the callback returns false so that no child ends the search.
        if (const Call* call = term.as<Call>()) return visit_call(*call, deferred);
        any_child(term, [&](const Term& child) {
            visit(child, deferred);
            return false;
        });
    }

    void visit_call(const Call& call, bool deferred) {
        if (const std::string* name = call.name()) {
            // A bare `@name` with no arguments reads a module attribute. Only a declared attribute
            // is recorded, and the walk returns either way because such a call has nothing below
            // it to visit.
            if (name->starts_with("@") && call.args.empty()) {
                std::string attr = attribute_name(*name);
                if (cg.decls.attributes.contains(attr)) {
                    out.push_back({ModuleRef::Kind::Attribute, std::move(attr), 0, call.span, deferred});
                }
                return;
            }
            // A capture that resolves to one of the module's functions is recorded whole and not
            // descended into, since its `name/arity` is not a call. Any other `&` falls through
            // and is walked as a deferred body.
            if (*name == "&" && call.args.size() == 1) {
                if (std::optional<ModuleRef> ref = captured_function(call, deferred)) {
                    out.push_back(std::move(*ref));
                    return;
                }
            }
            // Everything under an `fn` or a capture body runs only when it is called. Reads there
            // are marked deferred, and the checks below let such reads name definitions made
            // later.
            if (*name == "fn" || *name == "&") deferred = true;
            // A struct literal or struct update whose alias resolves to this module reads the
            // module's own struct. It is recorded under the alias's last segment.
            if ((*name == "%struct%" || *name == "%struct_update%") && !call.args.empty()) {
                const ast::Alias* alias = call.args.front().as<ast::Alias>();
                if (alias && resolve_alias(cg, *alias) == cg.decls.module) {
                    out.push_back({ModuleRef::Kind::OwnStruct, alias->segments.back(), 0, call.span, deferred});
                }
            }
            // Only a plain call whose exact name and argument count is a defined function is
            // recorded. An undefined one is left to the check of missing functions.
            if (is_plain_call(*name, call.args.size()) && cg.decls.functions.contains(FnKey{*name, call.args.size()})) {
                out.push_back({ModuleRef::Kind::Function, *name, call.args.size(), call.span, deferred});
            }
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
            const ast::Alias* alias = dot->base->as<ast::Alias>();
            if (alias && resolve_alias(cg, *alias) == cg.decls.module) {
                // One that the module does not define is judged once the module is emitted.
                bool defined = dot->is_call ? cg.decls.functions.contains(FnKey{dot->name, call.args.size()})
                                            : defines_any_arity(cg.decls.functions, dot->name);
                if (defined)
                    out.push_back({ModuleRef::Kind::Function, dot->name, call.args.size(), call.span, deferred});
            } else {
                visit(*dot->base, deferred);
            }
        } else if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
            visit(*apply->fn, deferred);
        }
        // Arguments are always visited, including after a read was recorded for the call itself,
        // because they are evaluated too.
        for (const Term& arg : call.args) visit(arg, deferred);
    }

    // A function of this module named by `&name/arity` or `&Module.name/arity`.
    std::optional<ModuleRef> captured_function(const Call& capture, bool deferred) const {
        // Accepts only `&(target/arity)` with a non-negative integer arity. For example,
        // `&helper/2` with `helper/2` defined yields a captured Function ref named `helper` with
        // argc 2. A remote target counts only through this module's own alias.
        const Call* slash = capture.args.front().call_named("/");
        const ast::Int* arity = slash && slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
        if (!arity || arity->value < 0) return std::nullopt;
        const Term& target = slash->args[0];
        std::string name;
        if (const ast::Var* var = target.as<ast::Var>()) {
            name = var->name;
        } else if (const ast::Atom* atom = target.as<ast::Atom>()) {
            name = atom->name;
        } else if (const Call* member = target.as<Call>()) {
            const ast::Dot* dot = std::get_if<ast::Dot>(&member->callee);
            const ast::Alias* alias = dot ? dot->base->as<ast::Alias>() : nullptr;
            if (!alias || resolve_alias(cg, *alias) != cg.decls.module) return std::nullopt;
            name = dot->name;
        }
        auto argc = static_cast<std::size_t>(arity->value);
        // A capture whose name and arity are not both defined is not treated as a function read.
        // The caller then walks it as an ordinary deferred body.
        if (!cg.decls.functions.contains(FnKey{name, argc})) return std::nullopt;
        return ModuleRef{ModuleRef::Kind::Function, std::move(name), argc, capture.span, deferred, true};
    }
};

// Starts at the top of the term with nothing deferred.
std::vector<ModuleRef> module_refs(const Codegen& cg, const Term& term) {
    std::vector<ModuleRef> refs;
    RefCollector{cg, refs}.visit(term, false);
    return refs;
}

// Maps each variable's Python identity to its hygienic name. `try_emplace` keeps the first
// variable found for an identity, in the walk's order.
void collect_var_names(const Term& term, std::map<std::string, std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        std::string hygienic = hygienic_name(var->name, var->mark);
        names.try_emplace(python_identity(hygienic), std::move(hygienic));
    }
    any_child(term, [&](const Term& child) {
        collect_var_names(child, names);
        return false;
    });
}

// Hands `f` each parameter, then the guard if there is one, then the body, clause by clause in
// order.
template <class F>
void for_each_clause_term(const FnDef& fn, F&& f) {
    for (const Clause& clause : fn.clauses) {
        for (const Term& param : clause.params) f(param);
        if (clause.guard) f(*clause.guard);
        f(clause.body);
    }
}

}  // namespace

std::string attribute_name(std::string_view callee) {
    // Strips every leading `@`, so `@@x` gives `x`. A callee made only of `@` gives the empty
    // string.
    std::size_t start = callee.find_first_not_of('@');
    return start == std::string_view::npos ? std::string() : std::string(callee.substr(start));
}

// Counts deferred reads too, so a reference inside an `fn` still makes the term read module
// definitions.
bool reads_module_definitions(const Codegen& cg, const Term& term) { return !module_refs(cg, term).empty(); }

// Gathers the Python names that the module binds at its top level. The struct class comes first,
// then the constants, then the functions. This order decides which of two clashing names
// `check_python_names` reports first.
std::vector<ModuleName> module_level_names(const Codegen& cg) {
    const FnList& fns = cg.decls.fns;
    const std::vector<ModuleConstant>& constants = cg.decls.constants;
    std::vector<ModuleName> names;
    names.reserve(constants.size() + fns.fns.size() + 1);
    // The struct class is listed only for a named module with a `defstruct`. It is flagged with
    // `true` and located at the first field's span.
    if (cg.decls.struct_fields && !cg.decls.module.empty()) {
        names.push_back({struct_class_name(cg.decls.module), "the struct class " + cg.decls.module.back(),
                         cg.decls.struct_fields->front().span, true});
    }
    for (const ModuleConstant& constant : constants) {
        names.push_back({map_ident(constant.name), "`@" + constant.name + "`", constant.span});
    }
    for (const FnDef& fn : fns.fns) names.push_back({python_fn_name(fn), "`" + fn.name + "`", fn.span});
    return names;
}

Status check_reserved_name(const Codegen& cg, std::string_view python, const std::string& what, std::string_view verb,
                           Span span, std::string_view remedy) {
    // The test is made on the Python identity of the name, not its source spelling. Two spellings
    // that reach the same identity are therefore judged alike.
    std::string identity = python_identity(python);
    if (!identity.starts_with(kReservedPrefix)) return ok();
    return reserved_name_error(cg, identity, what, verb, span, remedy);
}

Diagnostic reserved_name_error(const Codegen& cg, std::string_view identity, const std::string& what,
                               std::string_view verb, Span span, std::string_view remedy) {
    return cg.error(span, what + " " + std::string(verb) + " the Python name " + std::string(identity) +
                              "; names that begin with " +
                              std::string(kReservedPrefix) +
                              " are reserved for the temporaries, lifted functions and runtime helpers that the "
                              "compiler makes, so " +
                              std::string(remedy));
}

Status check_module_attribute_name(const Codegen& cg, std::string_view python, const std::string& what,
                                   std::string_view verb, Span span, std::string_view remedy) {
    // The module globals that Python itself reads: a function or constant of that name would make the
    // entry point's `__name__` test fail and run nothing, break every built-in read, star imports,
    // doctests or imports of the module.
    static constexpr std::array<std::string_view, 12> kModuleAttributes = {
        "__all__",     "__builtins__", "__cached__", "__dir__",     "__doc__",  "__file__",
        "__getattr__", "__loader__",   "__name__",   "__package__", "__path__", "__spec__"};
    // The table is searched with `binary_search`, so it must stay sorted. The `static_assert`
    // makes a new entry that is placed out of order a compile error.
    static_assert(std::is_sorted(kModuleAttributes.begin(), kModuleAttributes.end()));
    std::string identity = python_identity(python);
    if (!std::binary_search(kModuleAttributes.begin(), kModuleAttributes.end(), identity)) return ok();
    return cg.error(span, what + " " + std::string(verb) + " the Python name " + identity +
                              ", which Python keeps for an attribute of the module itself, so " + std::string(remedy));
}

// Each module-level name is checked against both the reserved prefix and the module's own
// attributes, stopping at the first error. Struct fields are checked only against the reserved
// prefix.
Status check_reserved_names(const Codegen& cg, std::span<const ModuleName> names) {
    for (const ModuleName& name : names) {
        PEL_TRY(check_reserved_name(cg, name.python, name.source, "takes", name.span));
        PEL_TRY(check_module_attribute_name(cg, name.python, name.source, "takes", name.span));
    }
    if (!cg.decls.struct_fields) return ok();
    for (const StructField& field : *cg.decls.struct_fields) {
        PEL_TRY(check_reserved_name(cg, map_ident(field.name), "struct field `" + field.name + "`", "takes", field.span,
                                    "rename the field"));
    }
    return ok();
}

Status check_python_names(const Codegen& cg, std::span<const ModuleName> names) {
    // The first name to claim an identity keeps it. A later one is reported against it, naming the
    // earlier one first in the message.
    std::map<std::string, const ModuleName*> seen;  // Python name -> the name that took it
    for (const ModuleName& name : names) {
        auto [it, inserted] = seen.try_emplace(python_identity(name.python), &name);
        if (inserted) continue;
        return cg.error(name.span, it->second->source + " and " + name.source + " both compile to the Python name " +
                                       it->first + "; rename one of them");
    }
    return ok();
}

Status check_constant_reads(Codegen& cg) {
    const std::vector<ModuleConstant>& constants = cg.decls.constants;
    std::map<std::string, std::size_t> order;
    // Each constant's declaration index is recorded, so that a read can be compared with the
    // position of the constant doing the reading.
    for (std::size_t i = 0; i < constants.size(); ++i) order.emplace(constants[i].name, i);
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const ast::Var* bare = constants[i].value.as<ast::Var>();
        // A constant whose whole value is an unmarked variable naming a module function at any
        // arity is refused. The function is not yet bound when the constant is computed.
        if (bare && !bare->mark && defines_any_arity(cg.decls.functions, bare->name)) {
            return cg.error(constants[i].span, "module attribute @" + constants[i].name + " cannot name " + bare->name +
                                                   ": module attributes are computed before the module's functions "
                                                   "are defined");
        }
        // Only reads that run immediately matter here. For example, with `@b = @a + 1` declared at
        // index 0 and `@a` at index 1, `order.at("a")` is 1, which is at least 0, so it is an
        // error. A read of the constant itself also fails, since its index equals `i`. Own-struct
        // reads pass.
        for (const ModuleRef& ref : module_refs(cg, constants[i].value)) {
            if (ref.deferred) continue;
            if (ref.kind == ModuleRef::Kind::Attribute && order.at(ref.name) >= i) {
                return cg.error(ref.span, "module attribute @" + ref.name +
                                              " is read before it is assigned; declare it earlier");
            }
            if (ref.kind == ModuleRef::Kind::Function) {
                return cg.error(ref.span, "module attribute @" + constants[i].name +
                                              (ref.captured ? " cannot capture " : " cannot call ") + ref.name + "/" +
                                              std::to_string(ref.argc) +
                                              ": module attributes are computed before the module's functions "
                                              "are defined");
            }
        }
    }
    // Without a module constant no function can read one.
    if (cg.decls.attributes.empty()) return ok();
    // For each function, its reads of module attributes are gathered, deferred reads included. A
    // local variable whose Python identity matches a read constant's mapped name is renamed with
    // `rename_variable`, so the two no longer share one Python name inside that function.
    for (const FnDef& fn : cg.decls.fns.fns) {
        std::vector<ModuleRef> reads;
        for_each_clause_term(fn, [&](const Term& term) {
            for (ModuleRef& ref : module_refs(cg, term)) {
                if (ref.kind == ModuleRef::Kind::Attribute) reads.push_back(std::move(ref));
            }
        });
        // The variable walk runs only for functions that read some attribute.
        if (reads.empty()) continue;
        std::map<std::string, std::string> vars;  // `python_identity` -> `hygienic_name`
        for_each_clause_term(fn, [&](const Term& term) { collect_var_names(term, vars); });
        for (const ModuleRef& ref : reads) {
            auto var = vars.find(python_identity(map_ident(ref.name)));
            if (var != vars.end()) rename_variable(cg, fn.name, var->second);
        }
    }
    return ok();
}

namespace {

// A variable as messages quote it, with the macro expansion that made it, if any.
std::string quoted_variable(const ast::Var& var) {
    // For example, `x` with mark 3 is quoted as "`x` (of macro expansion 3)".
    std::string text = "`" + var.name + "`";
    if (var.mark) text += " (of macro expansion " + std::to_string(*var.mark) + ")";
    return text;
}

// A variable as written: its name and hygiene mark.
struct WrittenVar {
    // `name` views the variable's own string, so the key is valid only while the terms being
    // walked live.
    std::string_view name;
    std::optional<std::uint64_t> mark;

    friend bool operator==(const WrittenVar&, const WrittenVar&) = default;
};

struct WrittenVarHash {
    std::size_t operator()(const WrittenVar& var) const {
        // The mark is hashed as `mark + 1` so that mark 0 contributes a hash of 1. Only an absent
        // mark contributes 0.
        return std::hash<std::string_view>{}(var.name) ^ (var.mark ? std::hash<std::uint64_t>{}(*var.mark + 1) : 0);
    }
};

// Checks the variables and function reads of one owner's terms. All its messages point at the one
// `span` it was given. It stops at the first reserved name or the first pair of distinct variables
// that compile to one Python name.
struct VariableNames {
    const Codegen& cg;
    std::string_view owner;
    Span span;
    // The variables claimed, each with its first occurrence: one written again takes the name it took before.
    std::unordered_map<WrittenVar, const ast::Var*, WrittenVarHash> claimed;
    // The Python names of the claimed variables that are not plain, each with the variable that took it
    // first. A plain variable's Python name is its own name: it is found in `claimed`.
    std::unordered_map<std::string, const ast::Var*> seen;
    // The first name refused; the walk stops at it.
    std::optional<Diagnostic> refused;

    // False once a name is refused.
    bool visit(const Term& term) {
        // `any_child` reports whether some child returned true. Negating a refused visit makes
        // that report mean "stop", so `visit` returns false as soon as any descendant refuses.
        if (const ast::Var* var = term.as<ast::Var>()) return claim(*var);
        const Call* call = term.as<Call>();
        // A call's own function name is checked before its children, so a refused call stops the
        // walk there.
        if (call && !check_function_name(*call)) return false;
        // `&valid?/1` names a function: its name takes no variable's Python name.
        if (call && names_function_by_arity(*call)) return true;
        return !any_child(term, [&](const Term& child) { return !visit(child); });
    }

    bool refuse(Diagnostic diagnostic) {
        // Keeps the diagnostic and returns false, so that every enclosing `visit` unwinds at once.
        refused = std::move(diagnostic);
        return false;
    }

    // Without a mark, of plain bytes and no keyword: its Python name is the name as written, the usual case.
    static bool is_plain(const ast::Var& var) {
        return !var.mark && is_plain_name(var.name) && !is_py_keyword(var.name);
    }

    bool claim(const ast::Var& var) {
        // Placeholders become "_pel_cap" names of their own.
        if (var.name.starts_with("&")) return true;
        // The same name with the same mark is the same variable. Only its first occurrence is
        // checked, and later ones pass.
        if (!claimed.try_emplace(WrittenVar{var.name, var.mark}, &var).second) return true;
        if (is_plain(var)) {
            // A plain variable's Python name is its name, so the raw name is tested for the
            // prefix. A clash can only be with a non-plain variable already in `seen`.
            if (var.name.starts_with(kReservedPrefix)) return refuse_reserved(var, var.name);
            auto other = seen.find(var.name);
            return other == seen.end() || refuse_shared(*other->second, var, var.name);
        }
        // A marked or otherwise non-plain variable is judged by the identity of its hygienic name.
        // The name is then looked for both among the plain variables, keyed by name with no mark,
        // and among earlier non-plain ones. A clash is found whichever of the two came first.
        std::string identity = python_identity(hygienic_name(var.name, var.mark));
        if (identity.starts_with(kReservedPrefix)) return refuse_reserved(var, identity);
        auto plain = claimed.find(WrittenVar{identity, std::nullopt});
        // An unmarked key in `claimed` may belong to a keyword or non-plain name, whose Python
        // name differs from its spelling. Only a plain holder is therefore a clash here.
        if (plain != claimed.end() && is_plain(*plain->second)) return refuse_shared(*plain->second, var, identity);
        auto [it, inserted] = seen.try_emplace(std::move(identity), &var);
        const ast::Var& first = *it->second;
        if (inserted || (first.name == var.name && first.mark == var.mark)) return true;
        return refuse_shared(first, var, it->first);
    }

    bool refuse_reserved(const ast::Var& var, std::string_view identity) {
        return refuse(reserved_name_error(cg, identity, "variable " + quoted_variable(var) + " in " + std::string(owner),
                                          "takes", span));
    }

    bool refuse_shared(const ast::Var& first, const ast::Var& var, std::string_view identity) {
        return refuse(cg.error(span, "variables " + quoted_variable(first) + " and " + quoted_variable(var) + " in " +
                                         std::string(owner) + " both compile to the Python name " +
                                         std::string(identity) + "; rename one of them"));
    }

    // The Python name of the function that a call or a capture reads: one that the module does not
    // define is looked up among the module's globals, the compiler's included.
    // A function's Python name, behind "_" when private, begins as the name does unless its first byte
    // is "?" (mapped to "_p") or not ASCII; a plain name is its own Python name. Only a name that may
    // begin with the reserved prefix, or with it less its "_", is mapped to be sure.
    static bool may_read_reserved_name(std::string_view name) {
        // A cheap filter that runs before any name mapping. A name whose first byte is ASCII and
        // is not `_`, `p` or `?` cannot map to the reserved prefix, even with the private `_`
        // added in front.
        if (name.empty()) return false;
        auto first = static_cast<unsigned char>(name.front());
        if (first < 0x80 && first != '_' && first != 'p' && first != '?') return false;
        return !is_plain_name(name) || name.starts_with(kReservedPrefix) || name.starts_with(kReservedPrefix.substr(1));
    }

    bool check_function_name(const Call& call) {
        // How the message names the read; worked out only for an error.
        enum class Read { Capture, Call, Remote } read;
        const ast::Alias* alias = nullptr;
        const std::string* name = nullptr;
        std::uint64_t arity = call.args.size();
        // Three reads are judged: a capture `&name/arity` of a variable or atom that is not a
        // placeholder, a plain call, and a remote call through this module's own alias. Any other
        // call passes and its children are walked.
        if (const Call* slash = call.is_named("&") && call.args.size() == 1 ? call.args[0].call_named("/") : nullptr) {
            const ast::Int* written = slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
            const ast::Var* var = slash->args.empty() ? nullptr : slash->args[0].as<ast::Var>();
            const ast::Atom* atom = slash->args.empty() ? nullptr : slash->args[0].as<ast::Atom>();
            if (!written || written->value < 0 || (var && var->name.starts_with("&")) || (!var && !atom)) return true;
            name = var ? &var->name : &atom->name;
            // For a capture, the arity is the one written, not the argument count of the `&` call.
            arity = static_cast<std::uint64_t>(written->value);
            read = Read::Capture;
        } else if ((name = call.name())) {
            if (!is_plain_call(*name, arity)) return true;
            read = Read::Call;
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
            alias = dot->base->as<ast::Alias>();
            if (!alias || resolve_alias(cg, *alias) != cg.decls.module) return true;
            name = &dot->name;
            read = Read::Remote;
        } else {
            return true;
        }
        if (!may_read_reserved_name(*name)) return true;
        FnKey fn{*name, arity};
        std::string python = map_ident(fn.first);
        // A private function at that exact arity gains the leading `_`. This is how a name that
        // starts with the prefix less its `_` can still reach the reserved prefix.
        if (cg.decls.private_fns.contains(fn)) python.insert(python.begin(), '_');
        std::string identity = python_identity(python);
        if (!identity.starts_with(kReservedPrefix)) return true;
        std::string written;
        // `read` is set on every path that gets this far. The text of the read is built only when
        // an error is certain.
        switch (read) {
        case Read::Capture: written = "the capture `&" + fn.first + "/" + std::to_string(fn.second) + "`"; break;
        case Read::Call: written = "the call of `" + fn.first + "`"; break;
        case Read::Remote: written = "`" + ast::join_dotted(alias->segments) + "." + fn.first + "`"; break;
        }
        return refuse(reserved_name_error(cg, identity, written + " in " + std::string(owner), "reads", span));
    }
};

}  // namespace

Status check_variable_names(const Codegen& cg, std::span<const Term* const> terms, std::string_view owner, Span span) {
    // One walker serves all the terms, so a clash between terms of the same owner is caught too,
    // such as a parameter and a body variable.
    VariableNames names{cg, owner, span, {}, {}, {}};
    for (const Term* term : terms) {
        if (!names.visit(*term)) return std::move(*names.refused);
    }
    return ok();
}

std::string load_owner(const LoadUse& use) {
    // Annotations and star imports fall through to the generic "this code".
    switch (use.kind) {
    case LoadUse::Kind::Decorator: return "the @decorate of " + use.owner;
    case LoadUse::Kind::Constant: return "module attribute @" + use.owner;
    case LoadUse::Kind::StructDefault: return "the default of struct field `" + use.owner + "`";
    case LoadUse::Kind::Annotation:
    case LoadUse::Kind::StarImport: break;
    }
    return "this code";
}

namespace {

// What could provide a Python name that the module's own definitions do not bind.
struct OtherBindings {
    // Built only when a check needs it, and at most once per check. `bound` holds the module's own
    // top-level names other than its functions, all as Python identities except `type_vars`, which
    // are inserted as stored.
    const Codegen& cg;
    const ImportClosure& imported;
    std::set<std::string> bound;  // what the module's Python binds at its top level, functions aside

    explicit OtherBindings(const Codegen& cg) : cg(cg), imported(imported_modules(cg)) {
        for (const ModuleConstant& constant : cg.decls.constants) bound.insert(python_identity(map_ident(constant.name)));
        if (cg.decls.struct_fields && !cg.decls.module.empty()) bound.insert(python_identity(struct_class_name(cg.decls.module)));
        for (const std::string& var : cg.record.type_vars) bound.insert(var);
        for (const std::string& name : import_bound_names(cg)) bound.insert(python_identity(name));
        if (cg.options.lazy_annotations) bound.insert("annotations");
    }

    bool provide(const std::string& identity) const {
        // Answers from the cheapest source first. An opaque import closure or raw Python that may
        // bind the name is taken as providing it. The module's own bindings and the Python
        // builtins come next, then the raw Python of each imported module.
        if (imported.opaque || cg.record.raw.may_bind(identity)) return true;
        if (bound.contains(identity) || is_python_builtin(identity)) return true;
        // With nothing imported, the project's export index would never be consulted, so the name
        // is unprovided.
        if (imported.modules.empty()) return false;
        for (const ImportedModule& module : imported.modules) {
            if (module.exports->raw.may_bind(identity)) return true;
        }
        // Asked of the few modules that export the name: a chain of imports brings in every module before it.
        std::span<const ExportEntry* const> exporters = cg.project.exports.exporting_name(identity);
        return std::any_of(exporters.begin(), exporters.end(),
                           [&](const ExportEntry* exporter) { return imported.order.contains(&exporter->second); });
    }

    // The one imported module that binds the name, when only its functions do: nothing else may bind
    // it and no decorator may replace them.
    const ModuleExports* only_functions_of(const std::string& identity) const {
        // Gives up, returning null, whenever anything other than imported functions could bind the
        // name. Those sources are the same ones that `provide` accepts first.
        if (imported.modules.empty() || imported.opaque || cg.record.raw.may_bind(identity)) return nullptr;
        if (bound.contains(identity) || is_python_builtin(identity)) return nullptr;
        for (const ImportedModule& module : imported.modules) {
            if (module.exports->raw.may_bind(identity)) return nullptr;
        }
        const ModuleExports* found = nullptr;
        // Only exporters within the import closure count. A second such exporter returns null,
        // since which one wins cannot be settled here. Each of the found module's entries for the
        // name must be an undecorated function.
        for (const ExportEntry* exporter : cg.project.exports.exporting_name(identity)) {
            const ModuleExports& exports = exporter->second;
            if (!imported.order.contains(&exports)) continue;
            if (found) return nullptr;
            for (const ExportedName& name : exports.names.at(identity)) {
                if (name.kind != ExportedName::Kind::Function || exports.decorated.contains(name.name)) return nullptr;
            }
            found = &exports;
        }
        return found;
    }
};

// The functions that a name written wrongly may have meant: the module's, the call table's and those
// that its imports bring in, as "name/arity" texts.
std::optional<std::string> meant_function(const Codegen& cg, const std::string& name, const ImportClosure& imported) {
    // The candidates are the module's functions, the builtin call table and every imported
    // module's functions, all by name and arity.
    CloseName close(name);
    std::set<FnKey> known = cg.decls.functions;
    for (const FnKey& fn : builtin_functions()) known.insert(fn);
    for (const ImportedModule& module : imported.modules) {
        known.insert(module.exports->functions.begin(), module.exports->functions.end());
    }
    // The name itself at other arities (a function of the call table called with more arguments) is
    // the closest there is.
    if (defines_any_arity(known, name)) return arities_text(known, name, " or ");
    // Otherwise the closest other name, as judged by `CloseName`, is offered with all its arities
    // joined by " or ". If nothing is close enough, no suggestion is made.
    for (const FnKey& fn : known) close.consider(fn.first);
    if (!close.best()) return std::nullopt;
    return arities_text(known, *close.best(), " or ");
}

}  // namespace

Status check_missing_functions(const Codegen& cg) {
    // Each recorded missing function ends as an error, or as passed because something may bind it.
    // The first error ends the check.
    if (cg.record.missing_functions.empty()) return ok();
    std::map<std::string, const FnDef*> functions;
    // Indexes the module's functions by Python identity. The first function to claim an identity
    // keeps it.
    for (const FnDef& fn : cg.decls.fns.fns) functions.try_emplace(python_identity(python_fn_name(fn)), &fn);
    std::optional<OtherBindings> others;
    std::string module = ast::join_dotted(cg.decls.module);
    for (const MissingFunction& missing : cg.record.missing_functions) {
        std::string identity = python_identity(missing.python);
        // The wording follows the kind of read. A bare name "names", a capture "captures", and
        // anything else "calls". The consequence depends on whether the read runs at load time.
        std::string_view verb = missing.bare ? "names" : missing.captured ? "captures" : "calls";
        std::string_view base = missing.bare ? "name" : missing.captured ? "capture" : "call";
        std::string subject = missing.load_use ? load_owner(*missing.load_use) : "this code";
        std::string_view consequence = missing.load_use ? "loading the module would fail" : "running it would fail";
        auto arity_error = [&](const std::string& defined) {
            return cg.error(missing.span,
                            subject + " " + std::string(verb) + " " + missing.written + ", but " + module +
                                " defines " + defined + " only as " + arities_text(cg.decls.functions, defined, ", ") + ": " +
                                std::string(consequence) + "; define " + defined + "/" + std::to_string(missing.arity) +
                                " or " + std::string(base) + " a function that exists");
        };
        if (auto fn = functions.find(identity); fn != functions.end()) {
            // The module's own function answers; a decorator may have replaced it by one that takes other
            // arities.
            const FnDef& defined = *fn->second;
            // A bare name reads the function object, so any arity answers. A call passes when the
            // exact arity is defined or when a decorator may have replaced the function.
            if (missing.bare || cg.decls.functions.contains(FnKey{defined.name, missing.arity})) continue;
            if (!defined.decorators.empty()) continue;
            return arity_error(defined.name);
        }
        if (!others) others.emplace(cg);
        // A struct class that the module itself does not declare must come from elsewhere, or
        // building it fails.
        if (missing.struct_class) {
            if (others->provide(identity)) continue;
            return cg.error(missing.span, "module " + module + " declares no struct: building " + missing.written +
                                              " would fail with a NameError; declare its fields with defstruct or "
                                              "name a struct that exists");
        }
        // An imported function answers to the name, at other arities only.
        const ModuleExports* importer = missing.bare ? nullptr : others->only_functions_of(identity);
        const std::string* imported_name = importer ? &importer->names.at(identity).front().name : nullptr;
        if (imported_name && !importer->functions.contains(FnKey{*imported_name, missing.arity})) {
            const std::string& name = *imported_name;
            return cg.error(missing.span, subject + " " + std::string(verb) + " " + missing.written + ", but " +
                                              importer->owner + ", whose functions " + module + " imports, defines " +
                                              name + " only as " + arities_text(importer->functions, name, ", ") +
                                              ": " + std::string(consequence) + "; define " + name + "/" +
                                              std::to_string(missing.arity) + " or " + std::string(base) +
                                              " a function that exists");
        }
        if (others->provide(identity)) continue;
        // Defined only privately at other arities, the name reads no function of the module.
        if (!missing.bare && defines_any_arity(cg.decls.functions, missing.name)) {
            return arity_error(missing.name);
        }
        // The suggestion looks for candidates in the same import closure that `OtherBindings`
        // loaded.
        std::optional<std::string> meant = meant_function(cg, missing.name, others->imported);
        std::string remedy =
            meant ? "did you mean " + *meant + "?" : "define it or " + std::string(base) + " a function that exists";
        return cg.error(missing.span, subject + " " + std::string(verb) + " " + missing.written + ", which " + module +
                                          " does not define and nothing imported or built in provides under the "
                                          "Python name " +
                                          identity + ": " + std::string(consequence) + " with a NameError; " + remedy);
    }
    return ok();
}

Status check_keyword_calls(const Codegen& cg) {
    // Each recorded keyword call is checked only when its callee's parameters are known for
    // certain. The first problem found is returned as an error.
    if (cg.record.keyword_calls.empty()) return ok();
    const FnList& fns = cg.decls.fns;
    std::optional<OtherBindings> others;
    std::string module = ast::join_dotted(cg.decls.module);
    for (const KeywordCall& call : cg.record.keyword_calls) {
        std::string owner = call.load_use ? load_owner(*call.load_use) : "this code";
        bool loading = call.load_use.has_value();
        std::optional<std::string> problem;
        // For the module's own function at that arity, the definition is taken by name from
        // `by_name`. It is passed over when a decorator or raw Python may put another function in
        // its place.
        if (cg.decls.functions.contains(FnKey{call.name, call.arity})) {
            auto at = fns.by_name.find(call.name);
            if (at == fns.by_name.end()) continue;
            const FnDef& fn = fns.fns[at->second];
            // A decorator, or raw Python, may put a function that takes other keywords in its place.
            std::string python = python_fn_name(fn);
            if (!fn.decorators.empty() || cg.record.raw.may_bind(python_identity(python))) continue;
            problem = keyword_call_problem(owner, call.written, loading, call.args,
                                           {module, fn.name, python, keyword_params(fn), cg.decls.functions});
        } else {
            if (!others) others.emplace(cg);
            // A call to something the module does not define is checked only against a single
            // imported module that binds the name solely with undecorated functions, and only at
            // an arity it defines. The check then uses that module's exported keyword parameters.
            std::string identity = python_identity(map_ident(call.name));
            const ModuleExports* importer = others->only_functions_of(identity);
            if (!importer) continue;
            const std::string& name = importer->names.at(identity).front().name;
            if (!importer->functions.contains(FnKey{name, call.arity})) continue;
            problem = keyword_call_problem(owner, call.written, loading, call.args,
                                           {importer->owner, name, map_ident(name),
                                            exported_keyword_params(*importer, name), importer->functions});
        }
        if (problem) return cg.error(call.span, *problem);
    }
    return ok();
}

Status check_decorator_reads(const Codegen& cg) {
    const FnList& fns = cg.decls.fns;
    // A decorator runs when its function is defined, so it may read only functions at lower
    // indices in `fns.fns`. For example, function 2 decorated by the function at index 4 is
    // refused, while a decorator at index 1 passes. A function decorated by itself is also
    // refused, since its index equals `i`.
    for (std::size_t i = 0; i < fns.fns.size(); ++i) {
        const FnDef& fn = fns.fns[i];
        for (const Term& decorator : fn.decorators) {
            // A bare unmarked variable names a function by its name alone. Whether it passes or
            // fails, such a decorator ends its own checking here.
            if (const ast::Var* var = decorator.as<ast::Var>(); var && !var->mark) {
                auto target = fns.by_name.find(var->name);
                if (target == fns.by_name.end() || target->second < i) continue;
                return cg.error(fn.span, "@decorate of " + fn.name + " cannot name " + var->name +
                                             ", which is not yet defined when " + fn.name +
                                             " is: a decorator runs as its function is defined; define " + var->name +
                                             " earlier");
            }
            // Calls and captures inside a decorator expression are judged the same way. Reads
            // under an `fn` are skipped because they run only when that function is called.
            for (const ModuleRef& ref : module_refs(cg, decorator)) {
                if (ref.deferred || ref.kind != ModuleRef::Kind::Function) continue;
                auto target = fns.by_name.find(ref.name);
                if (target == fns.by_name.end() || target->second < i) continue;
                return cg.error(ref.span, "@decorate of " + fn.name +
                                              (ref.captured ? " cannot capture " : " cannot call ") + ref.name + "/" +
                                              std::to_string(ref.argc) + ", which is not yet defined when " + fn.name +
                                              " is: a decorator runs as its function is defined; define " + ref.name +
                                              " earlier");
            }
        }
    }
    return ok();
}

}  // namespace pel::codegen
