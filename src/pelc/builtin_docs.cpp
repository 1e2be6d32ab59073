// The documentation of the language's built-ins, held in the program: one
// English and one Chinese text per key, and an example for a few.
#include "builtin_docs.h"

namespace pel::driver {
namespace {

// One built-in's documentation: the key it is looked up by, its two texts and an optional example.
// Every field views a string literal, so entries own no storage and the whole table can be
// constexpr.
struct BuiltinEntry {
    std::string_view key;
    std::string_view english;
    std::string_view chinese;
    std::string_view example;  // empty when the built-in has none
};

// Texts that several keys share.
constexpr std::string_view size_english = "The number of entries; compiles to Python `len(value)`.";
// The Chinese twin of `size_english`; `map_size` and `tuple_size` both point at this pair rather
// than repeating it.
constexpr std::string_view size_chinese = "条目数量；编译为 Python 的 `len(value)`。";
// Shared by `abs`, `max`, `min` and `round`: editing it changes all four entries at once.
constexpr std::string_view same_name_english = "Compiles directly to the Python builtin of the same name.";
constexpr std::string_view same_name_chinese = "直接编译为同名的 Python 内建函数。";
// Shared, with its Chinese twin, by all ten `is_` keys, so these predicates show identical text.
constexpr std::string_view predicate_english =
    "Type predicate over the LDR-0001-R009 data mapping; compiles to an `isinstance` (or `is None` / `callable`) "
    "check.";
constexpr std::string_view predicate_chinese =
    "基于 LDR-0001-R009 数据映射的类型判断；编译为 `isinstance`（或 `is None` / `callable`）检查。";

// Scanned from the front and left at the first match, so a key listed twice shows only its first
// entry. Keys are full names: "IO" and "IO.puts" are separate entries. Examples are stored as
// indented prompt-and-output lines and are copied out exactly as written.
constexpr BuiltinEntry builtins[] = {
    {"IO",
     "Built-in console I/O. `IO.puts/1` compiles to `print(...)`; `IO.inspect/1` prints the repr and returns the "
     "value.",
     "内建控制台 I/O。`IO.puts/1` 编译为 `print(...)`；`IO.inspect/1` 打印 repr 并返回原值。", ""},
    {"IO.puts", "Writes a line to stdout. Compiles to Python `print(value)` — no wrapper, no runtime.",
     "向标准输出写一行。编译为 Python 的 `print(value)`——无包装、无运行时。", "    pel> IO.puts(\"hello\")\n    hello"},
    {"IO.inspect",
     "Prints the `repr` of a value and returns the value, for pipeline-friendly debugging. Compiles to an inlined "
     "helper.",
     "打印值的 `repr` 并返回原值，便于管道调试。编译为内联辅助函数。", ""},
    {"hd", "The head of a non-empty list; compiles to `list[0]`.", "非空列表的头部；编译为 `list[0]`。", ""},
    {"tl", "The tail of a non-empty list; compiles to `list[1:]`.", "非空列表的尾部；编译为 `list[1:]`。", ""},
    {"length", "The number of elements in a list. Compiles to Python `len(list)`.",
     "列表的元素个数。编译为 Python 的 `len(list)`。", "    pel> length([1, 2, 3])\n    3"},
    {"elem", "`elem(tuple, i)` reads a tuple element; compiles to `tuple[i]`.",
     "`elem(tuple, i)` 读取元组元素；编译为 `tuple[i]`。", ""},
    {"map_size", size_english, size_chinese, ""},
    {"tuple_size", size_english, size_chinese, ""},
    {"div", "Integer division truncated toward zero, unlike Python's floor `//`.",
     "向零截断的整数除法，不同于 Python 向下取整的 `//`。", "    pel> div(-7, 2)\n    -3"},
    {"rem", "Remainder of truncated division: the sign follows the dividend, unlike Python's `%`.",
     "截断除法的余数：符号跟随被除数，不同于 Python 的 `%`。", "    pel> rem(-7, 2)\n    -1"},
    {"abs", same_name_english, same_name_chinese, ""},
    {"max", same_name_english, same_name_chinese, ""},
    {"min", same_name_english, same_name_chinese, ""},
    {"round", same_name_english, same_name_chinese, ""},
    {"trunc", "Truncates a number to an integer; compiles to `int(value)`.", "将数字截断为整数；编译为 `int(value)`。",
     ""},
    {"raise", "Raises a `RuntimeError` with the given message.", "抛出携带给定消息的 `RuntimeError`。", ""},
    {"inspect", "The `repr` of a value as a string — what doctest expected output shows (LDR-0007-R008).",
     "值的 `repr` 字符串——即 doctest 期望输出所展示的内容（LDR-0007-R008）。",
     "    pel> inspect({:ok, 1})\n    \"('ok', 1)\""},
    {"to_string", "Converts a value to a string; compiles to Python `str(value)`.",
     "将值转换为字符串；编译为 Python 的 `str(value)`。", ""},
    {"is_nil", predicate_english, predicate_chinese, ""},
    {"is_map", predicate_english, predicate_chinese, ""},
    {"is_list", predicate_english, predicate_chinese, ""},
    {"is_atom", predicate_english, predicate_chinese, ""},
    {"is_tuple", predicate_english, predicate_chinese, ""},
    {"is_float", predicate_english, predicate_chinese, ""},
    {"is_binary", predicate_english, predicate_chinese, ""},
    {"is_integer", predicate_english, predicate_chinese, ""},
    {"is_boolean", predicate_english, predicate_chinese, ""},
    {"is_function", predicate_english, predicate_chinese, ""},
};

}  // namespace

// A linear scan over about thirty entries. Each call builds a fresh DocInfo whose texts are copied
// into owned strings, so the caller may keep or change it without touching the table.
std::optional<doc::DocInfo> builtin_doc(std::string_view target) {
    for (const BuiltinEntry& entry : builtins) {
        // An exact, case-sensitive comparison: "io.puts", or a name with a trailing space, finds
        // nothing.
        if (entry.key != target) continue;
        doc::DocInfo doc;
        // The English text is stored under "default", the text `lookup_locale` falls back to when
        // no translation matches the requested locale; "zh-CN" follows it.
        doc.translations.push_back({"default", std::string(entry.english)});
        doc.translations.push_back({"zh-CN", std::string(entry.chinese)});
        // An empty view marks a built-in with no example, so no empty example is added.
        if (!entry.example.empty()) doc.examples.emplace_back(entry.example);
        return doc;
    }
    // No key matched. The caller gets nothing rather than an empty entry, which lets it tell an
    // unknown name from a known built-in that has no example.
    return std::nullopt;
}

}  // namespace pel::driver
