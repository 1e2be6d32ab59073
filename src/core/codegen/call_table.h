// The call table: which calls of a plain name the compiler compiles itself (the
// operators, the built-in functions and the special forms) and how, decided by
// the name and the number of arguments alone. Every other call is a plain
// Python function call.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "codegen/exports.h"

namespace pel::codegen {

// How a call of a plain name is compiled, decided by its name and argument count alone.
enum class CallKind {
    Binary,          // "{} op {}"
    Range,           // ..
    IntDiv,          // div, //
    Rem,             // rem
    Not,             // not
    Await,           // await
    AndOr,           // and, or
    Negate,          // unary -
    Sigil,           // ~w ~s ~r $python and other ~ names with one argument
    AnnotationOnly,  // ::
    TypeUnion,       // | with two arguments
    Match,           // = with two arguments
    AttributeRead,
    AttributeWithArgs,
    Struct,
    MapUpdate,
    StructUpdate,
    Len,
    Head,
    Tail,
    Elem,
    IsNil,
    IsInstance,
    Callable,
    ToString,
    Inspect,
    Trunc,
    PyBuiltin,  // abs, round, max, min under their own name
    StatementForm,
    Block,
    Raise,
    Fn,
    Capture,
    Pin,
    Recur,
    Break,
    Quote,
    When,
    Generator,
    NotInLanguage,
    Plain,
};

CallKind classify(std::string_view name, std::size_t argc);
// Whether a call of this name and argument count is compiled as a plain Python function call
// (none of the operators, built-in functions or special forms claims it).
bool is_plain_call(std::string_view name, std::size_t argc);
// Whether a call of this kind is a built-in function of fixed arity whose Python is an expression of its
// arguments alone.
bool is_pure_function(CallKind kind);
// Whether a call of this kind is an expression of its arguments alone, which a lambda can apply.
bool applies_to_arguments(CallKind kind);
// The functions of the call table that a call names with its arguments ("length/1", "div/2").
const std::vector<FnKey>& builtin_functions();
// The Python type that the type test `name` (`is_list`, ...) checks for.
std::string_view checked_type(std::string_view name);

}  // namespace pel::codegen
