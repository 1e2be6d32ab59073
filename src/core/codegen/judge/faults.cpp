// The texts of the faults of references that can only fail, and the search
// for the name that one written wrongly meant.
#include "codegen/judge/faults.h"

#include <algorithm>
#include <map>
#include <vector>

#include "codegen/exports.h"
#include "codegen/names.h"
#include "codegen/text.h"

namespace pel::codegen {

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and transpositions of
// adjacent bytes, each costing one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rolling rows: `before` holds row i-2, which the transposition step reads, `previous`
    // holds row i-1 and `current` the row being filled.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // Row 0: turning the empty prefix of `a` into the first j bytes of `b` takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // Two adjacent bytes swapped cost one step from row i-2, so "ab" against "ba" scores 1
            // rather than the 2 that substitutions alone would give.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rows rotate so that the old i-1 becomes i-2 and the filled row becomes i-1; the stale
        // row now in `current` is fully rewritten on the next pass, since every j from 0 up is
        // set.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // After the final rotation the last filled row sits in `previous`; when `a` is empty, row 0
    // gives b.size().
    return previous[b.size()];
}

std::string_view struct_use_fault(StructUse use) {
    switch (use) {
    case StructUse::Update: return "updating it would fail with a TypeError";
    case StructUse::Pattern: return "the pattern can never match";
    // A literal takes the text after the switch.
    case StructUse::Literal: break;
    }
    return "building it would fail with a TypeError";
}

}  // namespace

CloseName::CloseName(std::string_view written) : written_(written) {
    // A third of the name may be wrong, and never all of it.
    limit_ = std::max<std::size_t>(1, written.size() / 3);
    // A limit of 0 admits only an identical name, which `consider` skips, so names of zero or one
    // byte never get a suggestion.
    if (limit_ >= written.size()) limit_ = written.size() - (written.empty() ? 0 : 1);
}

void CloseName::consider(std::string_view candidate) {
    // The written name itself is never offered as what was meant.
    if (candidate == written_) return;
    std::size_t larger = std::max(candidate.size(), written_.size());
    std::size_t smaller = std::min(candidate.size(), written_.size());
    // The difference in length is a lower bound on the distance, so this cheap test skips the
    // quadratic computation.
    if (larger - smaller > limit_) return;
    std::size_t distance = edit_distance(written_, candidate);
    // Only a strictly closer candidate replaces the current best, so on ties the first one
    // considered wins.
    if (distance > limit_ || (best_ && distance >= distance_)) return;
    best_ = std::string(candidate);
    distance_ = distance;
}

std::string arities_text(const std::set<FnKey>& functions, const std::string& name, std::string_view sep) {
    std::string out;
    // Starts at the name with arity 0 and walks while the name still matches, giving texts such as
    // "f/1 or f/3" with `sep` " or ".
    for (auto it = functions.lower_bound(FnKey{name, 0}); it != functions.end() && it->first == name; ++it) {
        if (!out.empty()) out += sep;
        out += name + "/" + std::to_string(it->second);
    }
    return out;
}

std::string load_owner(const LoadUse& use) {
    switch (use.kind) {
    case LoadUse::Kind::Decorator: return "the @decorate of " + use.owner;
    case LoadUse::Kind::Constant: return "module attribute @" + use.owner;
    case LoadUse::Kind::StructDefault: return "the default of struct field `" + use.owner + "`";
    case LoadUse::Kind::Annotation:
    // Annotations and star imports are reported as "this code", the text after the switch.
    case LoadUse::Kind::StarImport: break;
    }
    return "this code";
}

// The first of `written` that a struct with the fields `declared` lacks, as an error.
std::optional<std::string> undeclared_field(const std::string& module, std::span<const std::string> declared,
                                            std::span<const std::string> written, StructUse use) {
    std::set<std::string> known;
    // Fields are compared by the Python identity of their mapped names, so two spellings that
    // compile to one Python name count as the same field.
    for (const std::string& field : declared) known.insert(python_identity(map_ident(field)));
    for (const std::string& field : written) {
        if (known.contains(python_identity(map_ident(field)))) continue;
        // Only the first undeclared field is reported, along with every declared field and the
        // closest declared name, if there is one.
        CloseName close(field);
        std::string list;
        for (const std::string& name : declared) {
            close.consider(name);
            if (!list.empty()) list += ", ";
            list += name;
        }
        std::string remedy = close.best() ? "did you mean `" + *close.best() + "`?" : "name a field it declares";
        return "struct " + module + " has no field `" + field + "` (its fields: " + list +
               "): " + std::string(struct_use_fault(use)) + "; " + remedy;
    }
    return std::nullopt;
}

const KeywordParams& exported_keyword_params(const ModuleExports& exports, const std::string& name) {
    // A function with no entry in `keyword_params` is treated as taking arguments by position
    // only; the object is static, so the returned reference stays valid.
    static const KeywordParams by_position{true, {}, 0};
    auto params = exports.keyword_params.find(name);
    return params == exports.keyword_params.end() ? by_position : params->second;
}

std::optional<std::string> keyword_call_problem(std::string_view owner, std::string_view written, bool loading,
                                                const KeywordArgs& args, const KeywordTarget& target) {
    const KeywordParams& params = target.params;
    // For a Python name f with parameters a and b this gives "f(a, b)"; a function taking
    // arguments by position gives "f(*_pel_args)".
    std::string header = target.python + "(" + (params.by_position ? "*_pel_args" : join(params.names, ", ")) + ")";
    auto fault = [&](const std::string& key, std::string_view why) {
        return std::string(owner) + " calls " + std::string(written) + " with the keyword argument `" + key +
               "`, but " + target.name + " of " + target.module + " compiles to `" + header + "`, " + std::string(why) +
               ": " + (loading ? "loading the module" : "running it") + " would fail with a TypeError; ";
    };
    // One keyword list in place of the keywords is the argument that follows the positional ones.
    auto as_list = [&]() -> std::optional<std::string> {
        // A list is offered only when the module defines the name at one more arity than the
        // positional count, for example "f(..., [x: ..., y: ...])" after one positional argument.
        if (!target.functions.contains(FnKey{target.name, args.positional + 1})) return std::nullopt;
        std::string list;
        for (const std::string& key : args.keys) list += (list.empty() ? "" : ", ") + key + ": ...";
        return "pass the keywords as one keyword list: " + target.name + "(" + (args.positional ? "..., " : "") + "[" +
               list + "])";
    };
    if (params.by_position) {
        // The message names the first keyword of the call.
        return fault(args.keys.front(), "which takes its arguments only by position") +
               as_list().value_or("pass every argument by position");
    }
    std::map<std::string, std::size_t> index;
    // When two parameter names share one identity, try_emplace keeps the first index.
    for (std::size_t i = 0; i < params.names.size(); ++i) index.try_emplace(python_identity(params.names[i]), i);
    std::vector<bool> filled(params.names.size(), false);
    // Positional arguments fill the leading parameters, and min stops positionals beyond the named
    // parameters from overrunning the vector.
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
        // This slot is already filled, either by position or by an earlier keyword.
        if (filled[param->second]) {
            return fault(key, "whose parameter " + name + " the call already fills by position") + "pass " + name +
                   " only once";
        }
        filled[param->second] = true;
    }
    // The first `required` parameters have no default; for instance, required 2, one positional
    // and the key b fill both slots, so there is no problem.
    for (std::size_t i = 0; i < params.required; ++i) {
        if (filled[i]) continue;
        const std::string& name = params.names[i];
        return fault(args.keys.front(),
                     "whose parameter " + name + " has no default and is filled neither by position nor by keyword") +
               "pass " + name + " as well";
    }
    return std::nullopt;
}

}  // namespace pel::codegen
