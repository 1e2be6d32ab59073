// Checks over a whole module body for Python names and module constant reads
// that would compile to Python which fails or silently does something else.
#include <algorithm>
#include <cctype>
#include <map>

#include "codegen/codegen.h"
#include "codegen/internal.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

struct ModuleRef {
    enum class Kind { Attribute, Function, OwnStruct };
    Kind kind;
    std::string name;
    std::size_t argc = 0;
    Span span;
    bool deferred = false;  // inside an anonymous function or capture, which runs later
};

struct RefCollector {
    const Codegen& cg;
    std::vector<ModuleRef>& out;

    void visit(const Term& term, bool deferred) {
        if (const Call* call = term.as<Call>()) return visit_call(*call, deferred);
        any_child(term, [&](const Term& child) {
            visit(child, deferred);
            return false;
        });
    }

    void visit_call(const Call& call, bool deferred) {
        if (const std::string* name = call.name()) {
            if (name->starts_with("@") && call.args.empty()) {
                std::string attr = attribute_name(*name);
                if (cg.attributes.contains(attr)) {
                    out.push_back({ModuleRef::Kind::Attribute, std::move(attr), 0, call.span, deferred});
                }
                return;
            }
            if (*name == "fn" || *name == "&") deferred = true;
            if ((*name == "%struct%" || *name == "%struct_update%") && !call.args.empty()) {
                const ast::Alias* alias = call.args.front().as<ast::Alias>();
                if (alias && cg.resolve_alias(alias->segments) == cg.module) {
                    out.push_back({ModuleRef::Kind::OwnStruct, alias->segments.back(), 0, call.span, deferred});
                }
            }
            if (is_plain_call(*name, call.args.size()) && cg.functions.contains(FnKey{*name, call.args.size()})) {
                out.push_back({ModuleRef::Kind::Function, *name, call.args.size(), call.span, deferred});
            }
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
            const ast::Alias* alias = dot->base->as<ast::Alias>();
            if (alias && cg.resolve_alias(alias->segments) == cg.module) {
                out.push_back({ModuleRef::Kind::Function, dot->name, call.args.size(), call.span, deferred});
            } else {
                visit(*dot->base, deferred);
            }
        } else if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
            visit(*apply->fn, deferred);
        }
        for (const Term& arg : call.args) visit(arg, deferred);
    }
};

std::vector<ModuleRef> module_refs(const Codegen& cg, const Term& term) {
    std::vector<ModuleRef> refs;
    RefCollector{cg, refs}.visit(term, false);
    return refs;
}

void collect_var_names(const Term& term, std::set<std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) names.insert(hygienic_name(var->name, var->mark));
    any_child(term, [&](const Term& child) {
        collect_var_names(child, names);
        return false;
    });
}

template <class F>
void for_each_clause_term(const FnDef& fn, F&& f) {
    for (const Clause& clause : fn.clauses) {
        for (const Term& param : clause.params) f(param);
        if (clause.guard) f(*clause.guard);
        f(clause.body);
    }
}

}  // namespace

namespace {

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Scans the string literal that starts at `i` (its opening quote) and returns the index just past it.
std::size_t scan_string(std::string_view text, std::size_t i, std::size_t& depth, std::size_t& deepest) {
    char quote = text[i];
    bool triple = text.substr(i, 3) == std::string(3, quote);
    bool fstring = i > 0 && (text[i - 1] == 'f' || text[i - 1] == 'F') && (i < 2 || !is_identifier_char(text[i - 2]));
    std::size_t pos = i + (triple ? 3 : 1);
    std::size_t fields = 0;  // open replacement fields of an f-string
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '\\') {
            pos += 2;
            continue;
        }
        if (fields == 0 && (triple ? text.substr(pos, 3) == std::string(3, quote) : c == quote)) {
            return pos + (triple ? 3 : 1);
        }
        if (fstring) {
            bool doubled = pos + 1 < text.size() && text[pos + 1] == c && (c == '{' || c == '}');
            if (fields == 0 && doubled) {
                pos += 2;
                continue;
            }
            if (c == '{') ++fields;
            if (c == '}' && fields > 0) --fields;
            if (fields > 0 || c == '}') {
                if (c == '{' || c == '(' || c == '[') deepest = std::max(deepest, ++depth);
                if ((c == '}' || c == ')' || c == ']') && depth > 0) --depth;
            }
        }
        ++pos;
    }
    return pos;
}

}  // namespace

std::size_t max_bracket_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            i = scan_string(text, i, depth, deepest);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        ++i;
    }
    return deepest;
}

std::string attribute_name(std::string_view callee) {
    std::size_t start = callee.find_first_not_of('@');
    return start == std::string_view::npos ? std::string() : std::string(callee.substr(start));
}

bool reads_module_definitions(const Codegen& cg, const Term& term) { return !module_refs(cg, term).empty(); }

Status check_python_names(const Codegen& cg, const FnList& fns, const std::vector<ModuleConstant>& constants) {
    std::map<std::string, std::string> seen;  // Python name -> the source name that took it
    auto claim = [&](std::string python, std::string source, Span span) -> Status {
        auto [it, inserted] = seen.try_emplace(std::move(python), source);
        if (inserted) return ok();
        return cg.error(span, "`" + it->second + "` and `" + source + "` both compile to the Python name " +
                                  it->first + "; rename one of them");
    };
    for (const ModuleConstant& constant : constants) {
        PEL_TRY(claim(map_ident(constant.name), "@" + constant.name, constant.span));
    }
    for (const FnDef& fn : fns.fns) {
        PEL_TRY(claim(python_fn_name(fn), fn.name, fn.span));
    }
    return ok();
}

Status check_constant_reads(const Codegen& cg, const FnList& fns, const std::vector<ModuleConstant>& constants) {
    std::map<std::string, std::size_t> order;
    for (std::size_t i = 0; i < constants.size(); ++i) order.emplace(constants[i].name, i);
    for (std::size_t i = 0; i < constants.size(); ++i) {
        for (const ModuleRef& ref : module_refs(cg, constants[i].value)) {
            if (ref.deferred) continue;
            if (ref.kind == ModuleRef::Kind::Attribute && order.at(ref.name) >= i) {
                return cg.error(ref.span, "module attribute @" + ref.name +
                                              " is read before it is assigned; declare it earlier");
            }
            if (ref.kind == ModuleRef::Kind::Function) {
                return cg.error(ref.span, "module attribute @" + constants[i].name + " cannot call " + ref.name + "/" +
                                              std::to_string(ref.argc) +
                                              ": module attributes are computed before the module's functions "
                                              "are defined");
            }
        }
    }
    for (const FnDef& fn : fns.fns) {
        std::set<std::string> vars;
        for_each_clause_term(fn, [&](const Term& term) { collect_var_names(term, vars); });
        Status status = ok();
        for_each_clause_term(fn, [&](const Term& term) {
            if (!status.ok()) return;
            for (const ModuleRef& ref : module_refs(cg, term)) {
                if (ref.kind != ModuleRef::Kind::Attribute) continue;
                std::string python = map_ident(ref.name);
                if (!vars.contains(python)) continue;
                status = cg.error(ref.span, "variable " + python + " in " + fn.name + " hides module attribute @" +
                                                ref.name + "; rename the variable");
                return;
            }
        });
        PEL_TRY(status);
    }
    return ok();
}

}  // namespace pel::codegen
