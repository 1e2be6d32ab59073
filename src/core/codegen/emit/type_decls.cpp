// Type declarations: `@type name(params) :: body` checked when the module body
// is read, and expanded into an annotation wherever a `@spec` uses it.
#include <algorithm>

#include "codegen/emit/annotations.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

constexpr std::string_view kPlainNames = "@type names are plain lowercase words (LDR-0027-R001)";
// Expansions nest at most this many levels (the 33rd is refused as recursion).
constexpr std::size_t kMaxTypeNesting = 32;
// Each nesting level may repeat the one below it, so a few declarations can describe an annotation
// too long to write; past this length the expansion stops.
constexpr std::size_t kMaxAnnotationSize = std::size_t{1} << 20;

bool is_type_variable(const ast::Var& var) { return unicode::char_count(var.name) < 3; }

}  // namespace

Result<ParsedTypeDecl> parse_type_decl(const Declarations& decls, const Term& decl, std::uint32_t line,
                                       std::uint32_t col) {
    Span at{line, col};
    const Call* typed = decl.call_named("::");
    if (!typed || typed->args.size() < 2) return decls.error(at, std::string(kTypeUsage));
    const Call* head = typed->args[0].as<Call>();
    if (!head) return decls.error(at, "a type is a call — write @type name() :: ... (LDR-0027-R001)");
    const std::string* name = head->name();
    if (!name) return decls.error(at, std::string(kPlainNames));
    if (*name == "t") {
        return decls.error(
            at,
            "`t` was retired — the module itself is its struct type (Mod()); give this type a meaningful "
            "name (LDR-0017 rev 5)");
    }
    if (name->empty() || name->front() < 'a' || name->front() > 'z') return decls.error(at, std::string(kPlainNames));
    if (spec_builtin_type(*name)) {
        return decls.error(at, "@type " + *name + " shadows the built-in type " + *name + "() (LDR-0027-R001)");
    }
    std::vector<std::string> params;
    for (const Term& arg : head->args) {
        const ast::Var* var = arg.as<ast::Var>();
        if (!var || unicode::char_count(var->name) > 2) {
            return decls.error(at, "@type parameters are type variables: 1-2 lowercase letters (LDR-0027-R002)");
        }
        params.push_back(var->name);
    }
    const Term& body = typed->args[1];
    std::set<std::string> used;
    type_body_vars(body, used);
    std::set<std::string> declared(params.begin(), params.end());
    for (const std::string& var : used) {
        if (declared.contains(var)) continue;
        return decls.error(at, "type variable `" + var + "` is not declared by @type " + *name + "(" +
                                   join(params, ", ") + ") (LDR-0027-R002)");
    }
    return ParsedTypeDecl{*name, std::move(params), body};
}

Result<std::string> expand_named_type(Codegen& cg, const std::string& qualified, const std::vector<std::string>& params,
                                      const Term& body, std::span<const Term> args, Span at) {
    if (args.size() != params.size()) {
        return type_error(cg, at,
                          qualified + " takes " + std::to_string(params.size()) + " type parameter(s), got " +
                              std::to_string(args.size()) + " (LDR-0027-R003)");
    }
    // Only the declarations that the use is written inside count: an argument is read where the use
    // stands, so `box(box(integer()))` nests no expansion in another.
    std::size_t depth = 0;
    bool recursive = false;
    for (std::size_t frame = cg.scratch.type_context; frame != kNoTypeFrame;
         frame = cg.scratch.type_stack[frame].outer) {
        ++depth;
        recursive = recursive || cg.scratch.type_stack[frame].qualified == qualified;
    }
    if (recursive || depth > kMaxTypeNesting) {
        return type_error(cg, at, "recursive named types are not supported: " + qualified + " (LDR-0027-R003)");
    }
    Span entry = type_text_is_local(cg) ? at : cg.scratch.type_stack[cg.scratch.type_context].entry;
    Result<std::string> hint = [&] {
        auto expanding =
            push(cg.scratch.type_stack, TypeFrame{qualified, &params, args, cg.scratch.type_context, entry});
        auto inside = enter(cg.scratch.type_context, cg.scratch.type_stack.size() - 1);
        return spec_hint(cg, body);
    }();
    if (hint.ok() && hint->size() > kMaxAnnotationSize) {
        return type_error(cg, at,
                          "the named type " + qualified + " expands to an annotation of more than " +
                              std::to_string(kMaxAnnotationSize) + " characters; declare it with fewer repetitions");
    }
    return hint;
}

void type_body_vars(const Term& term, std::set<std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (is_type_variable(*var)) names.insert(var->name);
        return;
    }
    const Call* call = term.as<Call>();
    if (!call) return;
    for (const Term& arg : call->args) type_body_vars(arg, names);
}

}  // namespace pel::codegen
