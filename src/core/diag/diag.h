// Source positions and diagnostics: the values every stage uses to say where
// something is and what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pel {

struct Span {
    std::uint32_t line = 0;
    std::uint32_t col = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

// "Span { line: 1, col: 2 }"
std::string debug(const Span& span);

struct DiagNote {
    std::string text;
    Span span;
    // The file that the position is in, when it is not the diagnostic's own.
    std::string file = {};
};

// One error or warning. Whether it is an error or a warning depends only on
// the list or result it travels in.
struct Diagnostic {
    std::string file;
    std::string message;
    std::vector<DiagNote> notes;
    Span span;

    Diagnostic(std::string file, std::uint32_t line, std::uint32_t col, std::string message)
        : file(std::move(file)), message(std::move(message)), span{line, col} {}

    // "{file}:{line}:{col}: error: {message}" and one "in expansion of" line per note, its position
    // preceded by its file when it has one of its own; no final newline.
    std::string text() const;
};

// The system's description of an error number, as file-system and process
// errors are shown to the user: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The outcome of a fallible step: its value or the one diagnostic that stopped it.
template <class T>
class [[nodiscard]] Result {
public:
    // By reference, not by value: a tree returned through many levels is moved once per level.
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(Diagnostic&& error) : v_(std::in_place_index<1>, std::move(error)) {}
    Result(const Diagnostic& error) : v_(std::in_place_index<1>, error) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }

    Diagnostic& error() & { return std::get<1>(v_); }
    const Diagnostic& error() const& { return std::get<1>(v_); }
    Diagnostic&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Diagnostic> v_;
};

struct Unit {};

// A step that yields nothing on success.
using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace pel

// Propagates the diagnostic of a failed step from the enclosing function.
#define PEL_TRY(expr)                                         \
    do {                                                      \
        auto&& pel_try_result_ = (expr);                      \
        if (!pel_try_result_.ok())                            \
            return std::move(pel_try_result_).error();        \
    } while (0)

// Declares or assigns `lhs` from the value of a fallible step, or propagates its diagnostic:
// PEL_ASSIGN(Term t, parse_expr());
#define PEL_ASSIGN(lhs, expr) PEL_ASSIGN_IMPL_(PEL_CONCAT_(pel_assign_, __LINE__), lhs, expr)
#define PEL_ASSIGN_IMPL_(tmp, lhs, expr)     \
    auto tmp = (expr);                       \
    if (!tmp.ok()) return std::move(tmp).error(); \
    lhs = std::move(tmp).value()
#define PEL_CONCAT_(a, b) PEL_CONCAT_INNER_(a, b)
#define PEL_CONCAT_INNER_(a, b) a##b
