#include "expander/module_body.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "diag/scoped.h"
#include "expander/value.h"
#include "parser/parser.h"
#include "unicode/unicode.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

bool is_builtin_attribute(std::string_view name) {
    return name == "doc" || name == "example" || name == "decorate" || name == "moduledoc" || name == "doc_trans" ||
           name == "on_definition" || name == "moduledoc_trans";
}

bool is_definition(std::string_view name) {
    return name == "def" || name == "defp" || name == "async def" || name == "async defp";
}

void flatten_into(std::vector<Term>& output, Term term) {
    Call* block = term.call_named("__block__");
    if (!block) {
        output.push_back(std::move(term));
        return;
    }
    for (Term& item : block->args) flatten_into(output, std::move(item));
}

std::vector<Term> statements_of(Term body) {
    if (Call* block = body.call_named("__block__")) return std::move(block->args);
    std::vector<Term> one;
    one.push_back(std::move(body));
    return one;
}

Diagnostic not_accumulating(const Expander& ex, Span at, const std::string& attr) {
    return ex.error(at, "@" + attr + " is not accumulating; register it with defattr :" + attr +
                            ", accumulate: true (LDR-0008-R004)");
}

Diagnostic requires_value(const Expander& ex, Span at, const std::string& attr) {
    return ex.error(at, "@" + attr + " requires a value");
}

// The doctest lines of an `@example`, found as the code generator finds them: lines split at "\n"
// (a "\r" before it removed) that start, after their leading white space, with "pel> ".
std::vector<std::string_view> prompt_sources(std::string_view text) {
    constexpr std::string_view prompt = "pel> ";
    std::vector<std::string_view> sources;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        std::size_t indent = 0;
        while (indent < line.size()) {
            std::size_t pos = indent;
            std::optional<char32_t> c = unicode::decode(line, pos);
            if (!c || !unicode::is_white_space(*c)) break;
            indent = pos;
        }
        if (line.substr(indent).starts_with(prompt)) sources.push_back(line.substr(indent + prompt.size()));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return sources;
}

// The state of one module body.
class ModuleBody {
public:
    ModuleBody(Expander& ex, std::uint32_t depth) : ex_(ex), depth_(depth) {}

    Result<std::vector<Term>> run(Term body) {
        for (Term& statement : statements_of(std::move(body))) PEL_TRY(first_pass(statement));
        if (registered_.empty()) return std::move(output_);
        PEL_TRY(record_expanded_sets());
        compute_final_values();
        for (Term& statement : output_) PEL_TRY(rewrite_term(statement));
        return std::move(output_);
    }

private:
    struct FinalValue {
        Term value;
        std::uint64_t size;  // nodes and text bytes, as macro results are counted
        // As reads in code take it, once one has.
        std::unique_ptr<FinalValue> expanded;
    };

    // The registered attribute that a call named "@name" sets or reads, if any.
    const std::string* registered_attribute(const Call& call) const {
        const std::string* name = call.name();
        if (!name || !name->starts_with('@')) return nullptr;
        auto it = registered_.find(std::string_view(*name).substr(1));
        return it == registered_.end() ? nullptr : &it->first;
    }

    Status first_pass(Term& statement) {
        auto statement_level = enter(ex_.at_statement_level, true);
        Call* call = statement.as<Call>();
        const std::string* name = call ? call->name() : nullptr;
        if (name && *name == "@on_definition") return set_hook(*call);
        if (name && *name == "defattr") return register_attribute(*call);
        if (const std::string* attr = call ? registered_attribute(*call) : nullptr) return record_set(*call, *attr);
        if (name && is_definition(*name)) {
            if (hook_) return run_hook(*call);
            clear_pending();
        }
        if (name && std::string_view(*name) == "@example") {
            PEL_TRY(expand_examples(*call));
            output_.push_back(std::move(statement));
            return ok();
        }
        std::size_t first_new = output_.size();
        PEL_TRY(ex_.expand_in_place(statement, depth_));
        flatten_into(output_, std::move(statement));
        return settle_expanded(first_new);
    }

    // The statements that an expansion placed in the module, from `first` on, count as written
    // there: its functions are the module's own, its `defattr` registers, its `@on_definition` names
    // the hook of the definitions written after it, and its examples are expanded.
    Status settle_expanded(std::size_t first) {
        std::size_t kept = first;
        for (std::size_t i = first; i < output_.size(); ++i) {
            PEL_TRY(ex_.define_function(output_[i]));
            Call* call = output_[i].as<Call>();
            const std::string* name = call ? call->name() : nullptr;
            if (name && *name == "@on_definition") {
                PEL_TRY(set_hook(*call));
                continue;
            }
            if (name && *name == "defattr") {
                PEL_TRY(register_attribute(*call));
                continue;
            }
            if (name && std::string_view(*name) == "@example") PEL_TRY(expand_examples(*call));
            if (kept != i) output_[kept] = std::move(output_[i]);
            ++kept;
        }
        output_.resize(kept);
        return ok();
    }

    Status set_hook(const Call& call) {
        const Call* target = call.args.empty() ? nullptr : call.args[0].as<Call>();
        const ast::Dot* dot = target ? std::get_if<ast::Dot>(&target->callee) : nullptr;
        if (!dot || dot->is_call) return ex_.error(call.span, "@on_definition expects Mod.hook_macro");
        hook_ = dot->name;
        const ast::Alias* module = dot->base->as<ast::Alias>();
        hook_module_.reset();
        if (!module || !ex_.registry) return ok();
        bool written_here = !module->resolved && ex_.module_aliases;
        std::string named = ast::join_dotted(written_here ? ast::resolve_alias(*ex_.module_aliases, module->segments)
                                                          : module->segments);
        // A base that names no module of the build (`Self.keep`) leaves the hook to the module's sight.
        if (ex_.registry->find(named)) hook_module_ = std::move(named);
        return ok();
    }

    // The macro that the hook names: the named module's, or without a module one that the module sees.
    Result<const MacroDef*> hook_macro(Span at) const {
        if (!hook_module_) {
            Expander::PlainMacro found = ex_.plain_macro(0, *hook_, 4);
            if (found.ambiguous) return ex_.ambiguous_macro(found, *hook_, 4, at);
            return found.def;
        }
        Expander::RemoteMacro found = ex_.remote_macro(0, *hook_module_, *hook_, 4);
        if (found.unseen) {
            return ex_.error(at, *hook_module_ + "." + *hook_ + "/4 is a macro; add `require " + *hook_module_ +
                                     "` to this module to use it");
        }
        return found.def;
    }

    // The `pel>` lines of an example are expanded as the module's code is: when one of them calls a
    // macro, the example carries the expanded expressions, one per line, for the code generator.
    Status expand_examples(Call& example) {
        std::optional<std::string> text =
            example.args.empty() ? std::nullopt : Term::as_plain_str(example.args.front());
        if (!text || text->find("pel> ") == std::string::npos) return ok();
        std::vector<Term> expressions;
        std::uint64_t invocations = ex_.next_expansion_id;
        auto expression_level = enter(ex_.at_statement_level, false);
        for (std::string_view source : prompt_sources(*text)) {
            Result<Term> parsed = parser::parse_expr_str(ex_.file, source);
            // The code generator reports what does not parse.
            if (!parsed.ok()) return ok();
            Result<Term> expanded = ex_.expand_owned(std::move(*parsed), depth_);
            if (!expanded.ok()) {
                Diagnostic failure = std::move(expanded).error();
                failure.message = "in doctest `" + std::string(source) + "`: " + failure.message;
                failure.file = ex_.file;
                failure.span = example.span;
                return failure;
            }
            expressions.push_back(std::move(*expanded));
        }
        if (ex_.next_expansion_id == invocations) return ok();
        example.args.resize(1);
        example.args.push_back(
            Term::call(ast::doctest_expressions, std::move(expressions), example.span.line, example.span.col));
        return ok();
    }

    Status register_attribute(const Call& call) {
        const ast::Atom* atom = call.args.empty() ? nullptr : call.args[0].as<ast::Atom>();
        if (!atom) return ex_.error(call.span, "defattr requires an atom name, e.g. defattr :route");
        if (is_builtin_attribute(atom->name)) {
            return ex_.error(call.span,
                             "@" + atom->name + " is a built-in attribute and cannot be registered (LDR-0008-R006)");
        }
        const Term* flag = Term::keyword_arg(call.args, "accumulate");
        const ast::Bool* accumulate = flag ? flag->as<ast::Bool>() : nullptr;
        registered_[atom->name] = accumulate && accumulate->value;
        return ok();
    }

    bool accumulates(const std::string& attr) const { return registered_.find(attr)->second; }

    Status record_set(Call& call, const std::string& attr) {
        if (!accumulates(attr) && pending_names_.contains(attr)) return not_accumulating(ex_, call.span, attr);
        if (call.args.empty()) return requires_value(ex_, call.span, attr);
        recorded_[attr].push_back(call.args[0]);
        pending_.emplace_back(attr, std::move(call.args[0]));
        pending_names_.insert(attr);
        return ok();
    }

    void clear_pending() {
        pending_.clear();
        pending_names_.clear();
    }

    // The hook macro receives the definition's kind, head, pending attributes and body, and
    // its result takes the definition's place.
    Status run_hook(const Call& definition) {
        PEL_ASSIGN(const MacroDef* def, hook_macro(definition.span));
        if (!def) {
            return ex_.error(definition.span,
                             "@on_definition hook " + *hook_ + "/4 is not a known macro (LDR-0008-R005)");
        }
        const Term* body = Term::keyword_arg(definition.args, "do");
        std::vector<Term> attributes;
        attributes.reserve(pending_.size());
        for (auto& [attr, value] : pending_) {
            std::vector<Term> entry;
            entry.emplace_back(ast::Atom{attr});
            entry.push_back(std::move(value));
            attributes.emplace_back(ast::Tuple{std::move(entry)});
        }
        clear_pending();
        std::vector<Term> args;
        args.emplace_back(ast::Atom{*definition.name()});
        args.push_back(definition.args.empty() ? Term(ast::Nil{}) : definition.args[0]);
        args.emplace_back(ast::List{std::move(attributes)});
        args.push_back(body ? *body : Term(ast::Nil{}));
        Term call = Term::call(*hook_, std::move(args), definition.span.line, definition.span.col);
        PEL_ASSIGN(Term result, ex_.invoke_macro(*def, *hook_, *call.as<Call>()));
        PEL_TRY(ex_.expand_result(*hook_, *def, *call.as<Call>(), result, depth_));
        PEL_TRY(check_statements(ex_, result, *call.as<Call>(), *hook_));
        std::size_t first_new = output_.size();
        flatten_into(output_, std::move(result));
        return settle_expanded(first_new);
    }

    // Sets that came out of expansions, or stood before their `defattr`.
    Status record_expanded_sets() {
        std::vector<Term> kept;
        kept.reserve(output_.size());
        for (Term& statement : output_) {
            Call* call = statement.as<Call>();
            const std::string* attr = call ? registered_attribute(*call) : nullptr;
            if (!attr) {
                kept.push_back(std::move(statement));
                continue;
            }
            if (call->args.size() != 1) return requires_value(ex_, call->span, *attr);
            std::vector<Term>& values = recorded_[*attr];
            if (!accumulates(*attr) && !values.empty()) return not_accumulating(ex_, call->span, *attr);
            values.push_back(std::move(call->args[0]));
        }
        output_ = std::move(kept);
        return ok();
    }

    // Every read sees the attribute's final value: the list of all its values when it
    // accumulates, else its last value or nil.
    void compute_final_values() {
        for (const auto& [attr, accumulate] : registered_) {
            auto it = recorded_.find(attr);
            Term value = ast::Nil{};
            if (accumulate) {
                value = ast::List{it == recorded_.end() ? std::vector<Term>{} : std::move(it->second)};
            } else if (it != recorded_.end() && !it->second.empty()) {
                value = std::move(it->second.back());
            }
            std::uint64_t size = from_term(value)->size;
            finals_.emplace(attr, FinalValue{std::move(value), size, nullptr});
        }
    }

    // A read in code takes the value with its macro calls expanded, as the code around it has been;
    // the value is expanded once, at its first such read. Quotations, macro definitions and
    // attributes are not expanded, so reads in them take the value as written.
    Result<const FinalValue*> read_value(FinalValue& final) {
        if (!in_code_) return &final;
        if (!final.expanded) {
            auto expression_level = enter(ex_.at_statement_level, false);
            PEL_ASSIGN(Term expanded, ex_.expand_owned(final.value, depth_));
            std::uint64_t size = from_term(expanded)->size;
            final.expanded = std::make_unique<FinalValue>(FinalValue{std::move(expanded), size, nullptr});
        }
        return final.expanded.get();
    }

    // Each read is a copy of the final value, so N reads of an attribute set N times grow
    // the module by N * N terms: they count against the bound on what expansion adds.
    Status rewrite_term(Term& term) {
        if (Call* call = term.as<Call>()) {
            const std::string* attr = call->args.empty() ? registered_attribute(*call) : nullptr;
            if (attr) {
                PEL_ASSIGN(const FinalValue* final, read_value(finals_.find(*attr)->second));
                ex_.result_size += final->size;
                if (ex_.result_size > max_result_size) {
                    return ex_.error(call->span, "attribute reads of this module exceed the size limit of " +
                                                     std::to_string(max_result_size));
                }
                term = final->value;
                return ok();
            }
            const std::string* name = call->name();
            bool unexpanded = name && (*name == "quote" || *name == "defmacro" || name->starts_with('@'));
            auto code = enter(in_code_, in_code_ && !unexpanded);
            if (ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) PEL_TRY(rewrite_term(*dot->base));
            if (ast::Apply* apply = std::get_if<ast::Apply>(&call->callee)) PEL_TRY(rewrite_term(*apply->fn));
            for (Term& arg : call->args) PEL_TRY(rewrite_term(arg));
        } else if (ast::Str* str = term.as<ast::Str>()) {
            for (ast::StrPart& part : str->parts) {
                if (ast::Interp* interp = std::get_if<ast::Interp>(&part)) PEL_TRY(rewrite_term(*interp->expr));
            }
        } else if (ast::List* list = term.as<ast::List>()) {
            for (Term& item : list->items) PEL_TRY(rewrite_term(item));
        } else if (ast::Tuple* tuple = term.as<ast::Tuple>()) {
            for (Term& item : tuple->items) PEL_TRY(rewrite_term(item));
        } else if (ast::Map* map = term.as<ast::Map>()) {
            for (ast::MapEntry& entry : map->entries) {
                PEL_TRY(rewrite_term(entry.key));
                PEL_TRY(rewrite_term(entry.value));
            }
        } else if (ast::Pair* pair = term.as<ast::Pair>()) {
            PEL_TRY(rewrite_term(*pair->value));
        }
        return ok();
    }

    Expander& ex_;
    std::uint32_t depth_;
    std::map<std::string, bool, std::less<>> registered_;  // name to accumulate flag
    std::map<std::string, std::vector<Term>, std::less<>> recorded_;
    std::map<std::string, FinalValue, std::less<>> finals_;
    std::vector<std::pair<std::string, Term>> pending_;
    std::set<std::string, std::less<>> pending_names_;
    std::optional<std::string> hook_;
    std::optional<std::string> hook_module_;  // the module that names the hook, with a registry
    // Whether the reads being rewritten stand in code that is expanded.
    bool in_code_ = true;
    std::vector<Term> output_;
};

}  // namespace

Result<std::vector<Term>> process_module_body(Expander& ex, Term body, std::uint32_t depth) {
    return ModuleBody(ex, depth).run(std::move(body));
}

}  // namespace pel::expander
