// JSON with comments: the reader of the project's configuration files.
// Comments (`//` and `/* */`) and trailing commas are allowed; keys may not
// repeat within one object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "diag/diag.h"

namespace pel::jsonc {

struct JsonValue;

struct Null {
    friend bool operator==(Null, Null) = default;
};
using Array = std::vector<JsonValue>;
// Pairs in file order; no two keys are equal.
using Object = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
    std::variant<Null, bool, double, std::string, Array, Object> value;

    JsonValue() = default;
    JsonValue(Null) {}
    JsonValue(bool b) : value(b) {}
    JsonValue(double n) : value(n) {}
    JsonValue(std::string s) : value(std::move(s)) {}
    JsonValue(Array a) : value(std::move(a)) {}
    JsonValue(Object o) : value(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<Null>(value); }
    const bool* as_bool() const { return std::get_if<bool>(&value); }
    const double* as_number() const { return std::get_if<double>(&value); }
    const std::string* as_str() const { return std::get_if<std::string>(&value); }
    const Array* as_array() const { return std::get_if<Array>(&value); }
    const Object* as_object() const { return std::get_if<Object>(&value); }

    friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Arrays and objects nest at most this deep; deeper input is refused, at the
// bracket that opens the level too many, rather than risking the stack.
inline constexpr std::size_t max_nesting = 512;

// Reads exactly one value, with only whitespace and comments around it; a
// leading byte-order mark is skipped. Errors carry `file` as their label and
// line 0, column 0, except the nesting limit's, which has the bracket's place.
Result<JsonValue> parse_jsonc(std::string_view file, std::string_view text);

}  // namespace pel::jsonc
