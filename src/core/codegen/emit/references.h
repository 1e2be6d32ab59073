// References that generated Python could only fail on, recorded as the code
// is emitted: a module that nothing provides, a struct field the struct does
// not declare, a function of another module, a call with keyword arguments.
// What only the whole module or project can judge is left to judge/.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/judge/faults.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// Records a name that raw Python mentions (`$python` text, or a member of a `$` reference when
// `attribute`), which that Python may bind.
void note_raw_name(RawNames& raw, std::string_view name, bool attribute);
// What messages say runs a reference: "this code", or what runs as the module loads (`load_owner`).
std::string reference_owner(const Codegen& cg);
// Whether a call or capture of `name`, which the module does not define at the arity written, reads
// something that could be missing: not a variable of the definition being emitted that keeps its
// name (whose value is called), nor a Python built-in that no function of the module hides.
bool may_call_missing_function(Codegen& cg, const std::string& python, const std::string& name);
// An error when the module named by `segments` (aliases resolved) is neither a project module nor an
// installed one, while its name lies inside a package or module of the project, where no Python
// module can stand in for it.
Status check_module_known(const Codegen& cg, std::span<const std::string> segments, Span at);
// The fields of a struct literal, update or pattern of the struct of the module named by `segments`:
// checked now for this module's own struct, recorded for the build layer for another project module's
// or an installed module's.
Status check_struct_fields(Codegen& cg, std::span<const std::string> segments, const ast::Term& fields, Span at,
                           StructUse use);
// Records a call, capture or bare name of a function of another project module, written
// `alias.name(args)`, `&alias.name/argc` or `alias.name`, for the build layer.
void note_remote_function(Codegen& cg, std::span<const std::string> segments, const ast::Alias& alias,
                          const std::string& name, RemoteRef::Kind kind, std::span<const ast::Term> args, Span at);
// The trailing keyword pairs of a call's arguments, when it has any.
std::optional<KeywordArgs> keyword_args(std::span<const ast::Term> args);
// Records a call with trailing keyword pairs of `name`, a function that the module defines or
// imports at the arity called, for `check_keyword_calls`; `alias` is the module written before the
// name, if any.
void note_keyword_call(Codegen& cg, const ast::Alias* alias, const std::string& name, std::span<const ast::Term> args,
                       Span at);

}  // namespace pel::codegen
