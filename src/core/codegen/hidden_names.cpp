// Names that generated code reads from outside the function it stands in:
// Python built-ins (`len`, and `list`, `tuple` and `repr` of patterns and
// no-match errors), the top package of every module it refers to, and the
// module's own functions. Python makes a name local to a whole function as
// soon as the function assigns it, so a variable of the same name would
// silently take the place of what the generated code meant.
#include <algorithm>
#include <array>
#include <cctype>

#include "codegen/codegen.h"
#include "codegen/internal.h"

namespace pel::codegen {

namespace {

// Annotation texts are ASCII apart from the names that they spell with `map_ident`, which are
// identifiers too: any byte that is not ASCII belongs to a name.
bool is_name_char(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

}  // namespace

void read_builtin(Codegen& cg, std::string_view name) {
    std::string key(name);
    if (cg.global_reads.contains(key)) return;
    cg.global_reads.emplace(
        key, GlobalRead{GlobalRead::Kind::Builtin, "the Python built-in " + key + " that its code calls"});
}

void read_module(Codegen& cg, std::string_view path) {
    std::string top(path.substr(0, path.find('.')));
    if (cg.global_reads.contains(top)) return;
    cg.global_reads.emplace(top,
                            GlobalRead{GlobalRead::Kind::Module, "the Python module " + top + " that its code uses"});
}

void read_function(Codegen& cg, std::string_view python_name, std::string_view name, std::size_t arity) {
    std::string key(python_name);
    if (cg.global_reads.contains(key)) return;
    std::string what = "the function " + std::string(name) + "/" + std::to_string(arity) + " that its code calls";
    cg.global_reads.emplace(std::move(key), GlobalRead{GlobalRead::Kind::Function, std::move(what)});
}

void read_annotation(Codegen& cg, std::string_view hint) {
    static constexpr std::array<std::string_view, 8> kTypeBuiltins = {"object", "str",  "int",   "float",
                                                                      "bool",   "list", "tuple", "dict"};
    std::size_t pos = 0;
    while (pos < hint.size()) {
        if (!is_name_char(hint[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < hint.size() && is_name_char(hint[end])) ++end;
        std::string_view name = hint.substr(pos, end - pos);
        bool member = pos > 0 && hint[pos - 1] == '.';
        bool qualified = end < hint.size() && hint[end] == '.';
        pos = end;
        if (member) continue;
        if (qualified) {
            read_module(cg, name);
        } else if (std::find(kTypeBuiltins.begin(), kTypeBuiltins.end(), name) != kTypeBuiltins.end()) {
            read_builtin(cg, name);
        }
    }
}

Status check_hidden_globals(const Codegen& cg, const std::map<std::string, GlobalRead>& reads,
                            const std::set<std::string>& locals, std::string_view owner, Span span) {
    for (const std::string& name : locals) {
        auto it = reads.find(name);
        if (it == reads.end()) continue;
        return cg.error(span, "variable " + name + " in " + std::string(owner) + " hides " + it->second.what +
                                  "; rename the variable");
    }
    return ok();
}

Status check_module_names_hidden(const Codegen& cg, const FnList& fns, const std::vector<ModuleConstant>& constants) {
    auto check = [&](const std::string& python, const std::string& source, Span span) -> Status {
        auto it = cg.global_reads.find(python);
        if (it == cg.global_reads.end() || it->second.kind == GlobalRead::Kind::Function) return ok();
        std::string_view needed =
            it->second.kind == GlobalRead::Kind::Builtin ? "the Python built-in" : "an imported Python module";
        return cg.error(span, "`" + source + "` takes the Python name " + python +
                                  ", which this module's code needs for " + std::string(needed) + "; rename it");
    };
    for (const ModuleConstant& constant : constants) {
        PEL_TRY(check(map_ident(constant.name), "@" + constant.name, constant.span));
    }
    for (const FnDef& fn : fns.fns) {
        PEL_TRY(check(python_fn_name(fn), fn.name, fn.span));
    }
    return ok();
}

}  // namespace pel::codegen
