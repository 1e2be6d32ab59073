// Type annotations: the types of a `@spec` as Python annotation text, with
// the imports and type variables they need, and a message that says what to
// write for everything that is not a type.
#include "codegen/emit/annotations.h"

#include <algorithm>
#include <array>

#include "codegen/emit/expressions.h"
#include "codegen/emit/structs.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// Message for a term that cannot be a type at all; spec_hint returns it for anything that is not
// nil, a variable, an atom, an alias, a tuple literal or a call.
constexpr std::string_view kNotAType =
    "types are built-ins like integer(), string(), list(t), sequence(t), $mod.Type(), or Mod() (LDR-0017-R002)";
// Shorter message for a call whose callee cannot name a type: an applied term other than an alias,
// or a called dot whose base is neither a Python reference chain nor an alias.
constexpr std::string_view kNotATypeCall = "types are built-ins, $mod.Type(), or Mod() (LDR-0017-R002)";

// Names people write for a type, in lower case, each with the built-in to write instead.
// spec_type_suggestion lowers ASCII capitals before looking here, so "Int" and "INT" both find
// "integer()".
constexpr std::array<NamedText, 30> kSuggestions = {{
    {"int", "integer()"},
    {"integer", "integer()"},
    {"str", "string()"},
    {"string", "string()"},
    {"binary", "string()"},
    {"num", "number()"},
    {"number", "number()"},
    {"any", "term()"},
    {"term", "term()"},
    {"object", "term()"},
    {"float", "float()"},
    {"double", "float()"},
    {"bool", "boolean()"},
    {"boolean", "boolean()"},
    {"atom", "atom()"},
    {"symbol", "atom()"},
    {"list", "list(term())"},
    {"array", "list(term())"},
    {"map", "map(term(), term())"},
    {"dict", "map(term(), term())"},
    {"tuple", "tuple(term(), term())"},
    {"fun", "fun()"},
    {"lambda", "fun()"},
    {"function", "fun()"},
    {"callable", "fun()"},
    {"ok", "nil (or atom() for a named atom)"},
    {"nil", "nil (or atom() for a named atom)"},
    {"none", "nil (or atom() for a named atom)"},
    {"null", "nil (or atom() for a named atom)"},
    {"void", "nil (or atom() for a named atom)"},
}};

// Membership here only marks a name as built-in. builtin_hint decides which argument counts each
// accepts, and a count it refuses falls through to the declared-type lookup.
constexpr std::array<std::string_view, 16> kBuiltinTypes = {
    "any",    "map",    "fun",     "atom",    "term",    "list",    "float",    "tuple",
    "number", "string", "integer", "boolean", "keyword", "mapping", "iterable", "sequence",
};

// Levenshtein distance over Unicode scalar values.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    // One row of the distance table: after the pass for i, row[j] is the distance between the
    // first i scalars of a and the first j of b. It starts as the distances from an empty prefix
    // of a.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j-1, which the substitution step needs after row[j-1]
        // has already been overwritten in this pass.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            // Deletion, insertion, or substitution, which is free when the two scalars match.
            // Example: "integr" against "integer" ends at 1, one insertion.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        std::optional<char32_t> c = unicode::decode(text, pos);
        // A byte sequence that does not decode counts as one U+FFFD, and the scan resumes one byte
        // past where that attempt began.
        if (!c) pos = at + 1;
        out += c.value_or(U'\uFFFD');
    }
    return out;
}

// " — did you mean {}()?" for the first declared type name (in order) within two edits, else nothing.
std::string close_type_hint(const std::vector<std::string_view>& types, std::string_view name) {
    std::u32string wanted = scalars(name);
    for (std::string_view candidate : types) {
        std::u32string have = scalars(candidate);
        std::size_t longer = std::max(have.size(), wanted.size());
        std::size_t shorter = std::min(have.size(), wanted.size());
        // A length gap above two already forces a distance above two, so the quadratic computation
        // is skipped. "bool" against "boolean" differs by 3 and is never compared.
        if (longer - shorter > 2 || edit_distance(have, wanted) > 2) continue;
        // The first candidate in declaration order within two edits wins, not the closest one.
        return " — did you mean " + std::string(candidate) + "()?";
    }
    return "";
}

// Example: ("int", "integer()") gives "'int' is not a type — write integer() …".
std::string write_instead(std::string_view name, std::string_view suggestion) {
    return "'" + std::string(name) + "' is not a type — write " + std::string(suggestion) + " (LDR-0017-R002)";
}

// The error for a name used as a type without being called: a variable or a one-segment alias.
std::string bare_name_error(std::string_view name, bool is_alias) {
    // A known word wins over the alias wording: the alias `String` lowers to "string" and is told
    // to write string().
    if (std::optional<std::string> suggestion = spec_type_suggestion(name)) return write_instead(name, *suggestion);
    std::string n(name);
    // A capitalised one-segment name is taken as a struct module, so the message asks for the call
    // form, e.g. Point().
    if (is_alias) return "'" + n + "' is not a type; a struct type is the module called — " + n + "() (LDR-0017-R002)";
    return "'" + n + "' is not a type — did you mean " + n + "()? (LDR-0017-R002)";
}

std::string tuple_literal_error(std::size_t size) {
    std::string spelled;
    // Spells one t per element: size 3 gives "t, t, t"; size 0 leaves it empty, "tuple()".
    for (std::size_t i = 0; i < size; ++i) spelled += i == 0 ? "t" : ", t";
    return "a tuple literal is not a type — a " + std::to_string(size) + "-tuple is spelled tuple(" + spelled +
           "); the {:ok, x} shape documents as tuple(atom(), x) (LDR-0017-R002)";
}

// The module whose declarations a bare type name refers to: the module of the declaration whose body
// holds it, else the module being compiled.
std::string type_scope(const Codegen& cg) {
    // At a @spec of this module (no frame), the scope is the module being compiled.
    if (cg.scratch.type_context == kNoTypeFrame) return ast::join_dotted(cg.decls.module);
    // Otherwise it is the current frame's qualified name without its last dotted segment:
    // "Geo.pair" gives "Geo", and "A.B.pair" gives "A.B".
    const std::string& declaration = cg.scratch.type_stack[cg.scratch.type_context].qualified;
    return declaration.substr(0, declaration.rfind('.'));
}

// The type names that the module declares, in order.
std::vector<std::string_view> declared_type_names(const Codegen& cg, const std::string& scope) {
    std::vector<std::string_view> names;
    // The module's own types come from local_types. Another module's come from project.types,
    // keyed by (module, name) pairs in sorted order.
    if (scope == ast::join_dotted(cg.decls.module)) {
        for (const auto& [name, decl] : cg.decls.local_types) names.push_back(name);
        return names;
    }
    // Because of that sort order, lower_bound lands on the scope's first entry, and the loop stops
    // at the first entry of a different module.
    for (auto it = cg.project.types.lower_bound({scope, ""}); it != cg.project.types.end() && it->first.first == scope;
         ++it) {
        names.push_back(it->first.second);
    }
    return names;
}

}  // namespace

// True at a @spec and inside expansions of this module's own declarations; false while translating
// another module's declaration body.
bool type_text_is_local(const Codegen& cg) { return type_scope(cg) == ast::join_dotted(cg.decls.module); }

Diagnostic type_error(const Codegen& cg, Span span, std::string message) {
    // In this module's own text the error goes at the span given.
    if (type_text_is_local(cg)) return cg.error(span, std::move(message));
    // In another module's declaration text, the error is reported where this module's text leads
    // into that declaration, and the message names the declaration.
    const TypeFrame& frame = cg.scratch.type_stack[cg.scratch.type_context];
    return cg.error(frame.entry, "in the declaration of @type " + frame.qualified + "(): " + message);
}

std::optional<std::string> spec_type_suggestion(std::string_view name) {
    std::string lowered(name);
    // Only ASCII capitals are lowered; any other character stays as written.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (const NamedText* suggestion = find_named(kSuggestions, lowered)) return std::string(suggestion->text);
    return std::nullopt;
}

// Membership only; whether the argument count fits is decided by builtin_hint.
bool spec_builtin_type(std::string_view name) { return one_of(kBuiltinTypes, name); }

namespace {

// The annotations of the call's arguments, left to right, the first error stopping.
Result<Lines> argument_hints(Codegen& cg, const Call& call) {
    Lines hints;
    for (const Term& arg : call.args) {
        PEL_ASSIGN(std::string hint, spec_hint(cg, arg));
        hints.push_back(std::move(hint));
    }
    return hints;
}

std::string abc(Codegen& cg, std::string_view name) {
    // Every use inserts the import; the set keeps one entry however many annotations name an
    // abstract collection type.
    cg.record.py_imports.insert("collections.abc");
    return "collections.abc." + std::string(name);
}

// A built-in type called with an argument count it accepts; nothing when it is not one.
Result<std::optional<std::string>> builtin_hint(Codegen& cg, const std::string& name, const Call& call) {
    using Hint = std::optional<std::string>;
    std::size_t argc = call.args.size();
    if (!spec_builtin_type(name)) return Hint();
    // Each of the sixteen built-in names has a zero-argument form, so this block always returns.
    // Example: integer() gives "int", fun() gives "collections.abc.Callable", and list() stays the
    // bare "list".
    if (argc == 0) {
        if (name == "any" || name == "term") return Hint("object");
        if (name == "atom" || name == "string") return Hint("str");
        if (name == "integer") return Hint("int");
        if (name == "float") return Hint("float");
        if (name == "boolean") return Hint("bool");
        if (name == "keyword") return Hint("list[tuple[str, object]]");
        if (name == "number") return Hint("int | float");
        if (name == "list" || name == "tuple") return Hint(name);
        if (name == "map") return Hint("dict");
        if (name == "fun") return Hint(abc(cg, "Callable"));
        if (name == "mapping") return Hint(abc(cg, "Mapping"));
        if (name == "iterable") return Hint(abc(cg, "Iterable"));
        if (name == "sequence") return Hint(abc(cg, "Sequence"));
    }
    // From here argc is at least 1. list, iterable and sequence take one argument, map and mapping
    // two, and tuple any number.
    bool one = argc == 1 && (name == "list" || name == "iterable" || name == "sequence");
    bool two = argc == 2 && (name == "map" || name == "mapping");
    // Other counts, such as list(a, b) or keyword(t), give no hint, and call_hint then looks the
    // name up as a declared type.
    if (!one && !two && !(argc >= 1 && name == "tuple")) return Hint();
    PEL_ASSIGN(Lines args, argument_hints(cg, call));
    // Example: map(string(), integer()) joins to "str, int" and gives "dict[str, int]".
    std::string inner = join(args, ", ");
    if (name == "list") return Hint("list[" + inner + "]");
    if (name == "map") return Hint("dict[" + inner + "]");
    if (name == "tuple") return Hint("tuple[" + inner + "]");
    if (name == "mapping") return Hint(abc(cg, "Mapping") + "[" + inner + "]");
    if (name == "iterable") return Hint(abc(cg, "Iterable") + "[" + inner + "]");
    // Only sequence can reach this line, since every other accepted name has already returned.
    return Hint(abc(cg, "Sequence") + "[" + inner + "]");
}

// A called name that is neither an operator nor a built-in type: a type that the module whose text
// holds the name declares, or an error.
Result<std::string> named_type_hint(Codegen& cg, const std::string& name, const Call& call) {
    // A name inside another module's declaration is looked up among that module's types, not the
    // compiling module's.
    std::string scope = type_scope(cg);
    const TypeDecl* decl = nullptr;
    if (scope == ast::join_dotted(cg.decls.module)) {
        auto local = cg.decls.local_types.find(name);
        if (local != cg.decls.local_types.end()) decl = &local->second;
    } else {
        auto declared = cg.project.types.find({scope, name});
        if (declared != cg.project.types.end()) decl = &declared->second;
    }
    // The qualified name "Module.name" becomes the frame's key, which type_scope later splits back
    // at its last dot.
    if (decl) return expand_named_type(cg, scope + "." + name, decl->params, decl->body, call.args, call.span);
    // An unknown name that is a common type word gets the built-in to write instead. Any other
    // gets the general message plus, when one exists, a declared type of the scope within two
    // edits.
    if (std::optional<std::string> suggestion = spec_type_suggestion(name)) {
        return type_error(cg, call.span, write_instead(name, *suggestion));
    }
    return type_error(cg, call.span,
                      "'" + name +
                          "' is not a type; built-ins look like integer(), string(), list(t), and @type declares "
                          "named ones (LDR-0017-R002)" +
                          close_type_hint(declared_type_names(cg, scope), name));
}

// `Mod.name(...)`: a type declared by this module or another one of the project.
Result<std::string> module_type_hint(Codegen& cg, const ast::Alias& alias, const std::string& member,
                                     const Call& call) {
    // `Mod.t()` is refused before any lookup, whatever the module, because the struct type is
    // written as the module call.
    if (member == "t") {
        std::string written = ast::join_dotted(alias.segments);
        return type_error(cg, call.span,
                          "the struct type is the module itself — write " + written + "() instead of " + written +
                              ".t() (LDR-0017 rev 5)");
    }
    // The alias is resolved first. For the module being compiled, local_types is tried before the
    // project table; any other module is looked up only in the project table.
    std::vector<std::string> segments = cg.decls.resolve_alias(alias);
    std::string module = ast::join_dotted(segments);
    const TypeDecl* decl = nullptr;
    if (segments == cg.decls.module) {
        auto local = cg.decls.local_types.find(member);
        if (local != cg.decls.local_types.end()) decl = &local->second;
    }
    if (!decl) {
        auto declared = cg.project.types.find({module, member});
        if (declared != cg.project.types.end()) decl = &declared->second;
    }
    if (!decl) return type_error(cg, call.span, module + " declares no @type " + member + "() (LDR-0027-R003)");
    return expand_named_type(cg, module + "." + member, decl->params, decl->body, call.args, call.span);
}

// `$mod.Type(...)`: a Python type, subscripted with the argument annotations.
Result<std::string> python_type_hint(Codegen& cg, PyRefChain chain, const std::string& member, const Call& call) {
    // The member joins the chain, so dotted is the full Python path. root is the first segment up
    // to its first dot, checked for ambiguity; quoted rebuilds the reference as written, with the
    // parenthesised first segment restored, for messages.
    chain.segments.push_back(member);
    const std::string& first = chain.segments.front();
    std::string_view root = std::string_view(first).substr(0, first.find('.'));
    std::string dotted = ast::join_dotted(chain.segments);
    std::string quoted = "$" + (chain.parenthesized ? "(" + first + ")" + dotted.substr(first.size()) : dotted);
    if (std::optional<std::string> problem = ambiguous_python_reference(cg, root, quoted)) {
        return type_error(cg, call.span, std::move(*problem));
    }
    import_python_module(cg, pyref_import_path(chain.segments, chain.parenthesized));
    // Without arguments the bare path is returned. With arguments it is subscripted, e.g.
    // `$typing.Optional(integer())` gives "typing.Optional[int]".
    if (call.args.empty()) return dotted;
    PEL_ASSIGN(Lines args, argument_hints(cg, call));
    return dotted + "[" + join(args, ", ") + "]";
}

Result<std::string> dot_hint(Codegen& cg, const ast::Dot& dot, const Call& call) {
    // An uncalled dot such as `Mod.t`. The message names the base as written: "$path" for a Python
    // reference, the dotted alias for an alias, otherwise "Mod".
    if (!dot.is_call) {
        std::string base = "Mod";
        if (const ast::PyRef* ref = dot.base->as<ast::PyRef>()) base = "$" + ref->path;
        if (const ast::Alias* alias = dot.base->as<ast::Alias>()) base = ast::join_dotted(alias->segments);
        return type_error(cg, call.span, "a type is a call — write " + base + "." + dot.name + "() (LDR-0017-R002)");
    }
    if (std::optional<PyRefChain> chain = pyref_chain(*dot.base)) {
        return python_type_hint(cg, std::move(*chain), dot.name, call);
    }
    if (const ast::Alias* alias = dot.base->as<ast::Alias>()) return module_type_hint(cg, *alias, dot.name, call);
    return type_error(cg, call.span, std::string(kNotATypeCall));
}

// Appends the members of an annotation's union at its top level: "int | list[int | None]" has two.
void append_union_members(std::string_view hint, std::vector<std::string_view>& members) {
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < hint.size(); ++i) {
        char c = hint[i];
        // depth counts open brackets, so a separator inside "list[int | None]" is not split.
        if (c == '[' || c == '(') ++depth;
        if ((c == ']' || c == ')') && depth > 0) --depth;
        // At a top-level " | ", the member before it is cut, and i skips the separator: i += 2
        // plus the loop's increment.
        if (depth == 0 && hint.compare(i, 3, " | ") == 0) {
            members.push_back(hint.substr(start, i - start));
            start = i + 3;
            i += 2;
        }
    }
    // The text after the last separator, or the whole hint when there is none: "int | list[int |
    // None]" yields "int" and "list[int | None]".
    members.push_back(hint.substr(start));
}

// `a | b | ...` with each member written once, also where a named type brings a union of its own:
// Python refuses `None | None`. The operands are gathered in source order from the whole chain at
// once, without recursion, since a union nests as deep as it is long.
Result<std::string> union_hint(Codegen& cg, const Call& call) {
    Lines hints;
    // The right operand is pushed before the left, so the left is popped first. A nested `|` on
    // either side is expanded in place, keeping source order: (a | b) | c yields a, b, c.
    std::vector<const Term*> pending{&call.args[1], &call.args[0]};
    while (!pending.empty()) {
        const Term* operand = pending.back();
        pending.pop_back();
        if (const Call* inner = operand->call_named("|"); inner && inner->args.size() == 2) {
            pending.push_back(&inner->args[1]);
            pending.push_back(&inner->args[0]);
            continue;
        }
        PEL_ASSIGN(std::string hint, spec_hint(cg, *operand));
        hints.push_back(std::move(hint));
    }
    std::vector<std::string_view> members;
    for (const std::string& hint : hints) append_union_members(hint, members);
    // Duplicates are matched by exact member text, and each keeps its first position: hints "None
    // | int" and "None" give "None | int". The views point into hints, which outlives them here.
    std::set<std::string_view> seen;
    std::string out;
    for (std::string_view member : members) {
        if (!seen.insert(member).second) continue;
        if (!out.empty()) out += " | ";
        out += member;
    }
    return out;
}

Result<std::string> call_hint(Codegen& cg, const Call& call) {
    if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) return dot_hint(cg, *dot, call);
    // `Alias()` names a struct class; any other applied callee, or an alias given arguments, is
    // refused.
    if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
        const ast::Alias* alias = apply->fn->as<ast::Alias>();
        if (!alias) return type_error(cg, call.span, std::string(kNotATypeCall));
        if (!call.args.empty()) {
            return type_error(cg, call.span, "Mod() names the struct class and takes no parameters (LDR-0017-R002)");
        }
        return struct_ref(cg, *alias);
    }
    // Callees that are neither a dot nor an application are taken as plain names.
    const std::string& name = *call.name();
    // `x :: t` annotates with the type on the right only: `count :: integer()` gives "int".
    if (name == "::" && call.args.size() >= 2) return spec_hint(cg, call.args[1]);
    // A union needs exactly two operands; other counts fall through to the built-in and
    // declared-type lookups.
    if (name == "|" && call.args.size() == 2) return union_hint(cg, call);
    PEL_ASSIGN(std::optional<std::string> builtin, builtin_hint(cg, name, call));
    if (builtin) return std::move(*builtin);
    return named_type_hint(cg, name, call);
}

}  // namespace

Result<std::string> spec_hint(Codegen& cg, const Term& type) {
    if (type.is<ast::Nil>()) return std::string("None");
    if (const ast::Var* var = type.as<ast::Var>()) {
        // A parameter of the declaration being expanded is the argument of its use, read where the use is.
        if (cg.scratch.type_context != kNoTypeFrame) {
            const TypeFrame& frame = cg.scratch.type_stack[cg.scratch.type_context];
            auto param = std::find(frame.params->begin(), frame.params->end(), var->name);
            if (param != frame.params->end()) {
                const Term& arg = frame.args[static_cast<std::size_t>(param - frame.params->begin())];
                // The argument must be read in the frame whose text holds the use, so type_context
                // moves to frame.outer for this call and is restored when the guard ends. Example:
                // `@type pair(a) :: tuple(a, a)` used as pair(integer()) turns each a into "int".
                auto outer = enter(cg.scratch.type_context, frame.outer);
                return spec_hint(cg, arg);
            }
        }
        // Names longer than two characters are taken as mistakes. One- or two-character names
        // become type variables, e.g. "a" gives "_T_a".
        if (var->name.size() > 2) return type_error(cg, {}, bare_name_error(var->name, false));
        // A name Python cannot spell ("a?") is spelled as an identifier would be.
        std::string python = "_T_" + map_ident_chars(var->name);
        // Each type variable is emitted as a `typing.TypeVar` line, so typing must be imported.
        cg.record.py_imports.insert("typing");
        cg.record.type_vars.insert(python);
        return python;
    }
    if (const ast::Atom* atom = type.as<ast::Atom>()) {
        return type_error(cg, {},
                          "':" + atom->name +
                              "' is a value, not a type — the type of atoms is atom(); a nil return is nil "
                              "(LDR-0017-R002)");
    }
    if (const ast::Alias* alias = type.as<ast::Alias>()) {
        // `String` alone gets the suggestion string(); a dotted alias like `Geo.Point` is told to
        // write Geo.Point().
        if (alias->segments.size() == 1) return type_error(cg, {}, bare_name_error(alias->segments.front(), true));
        return type_error(cg, {},
                          "a type is a call — write " + ast::join_dotted(alias->segments) + "() (LDR-0017-R002)");
    }
    // Example: {:ok, x} has two items, so the message spells tuple(t, t).
    if (const ast::Tuple* tuple = type.as<ast::Tuple>())
        return type_error(cg, {}, tuple_literal_error(tuple->items.size()));
    const Call* call = type.as<Call>();
    if (!call) return type_error(cg, {}, std::string(kNotAType));
    return call_hint(cg, *call);
}

}  // namespace pel::codegen
