// The call table: the calls of a plain name that the compiler compiles itself,
// told apart by the name and the number of arguments alone.
#include "codegen/call_table.h"

#include <array>

#include "codegen/exports.h"
#include "codegen/text.h"

namespace pel::codegen {

namespace {

constexpr std::array<std::string_view, 9> kNotInLanguage = {
    "send", "spawn", "sigil", "receive", "defimpl", "defguard", "defstruct", "defprotocol", "defdelegate"};

// Each type test and the Python type it checks for.
constexpr std::array<NamedText, 8> kTypeChecks = {{{"is_list", "list"},
                                                   {"is_map", "dict"},
                                                   {"is_tuple", "tuple"},
                                                   {"is_float", "float"},
                                                   {"is_integer", "int"},
                                                   {"is_boolean", "bool"},
                                                   {"is_binary", "str"},
                                                   {"is_atom", "str"}}};

// The names that decide the kind of a call (separated by spaces), with the number of arguments
// they need. Names that begin with "@" and "~" are told by their first byte (`classify`).
inline constexpr std::size_t kAnyArgc = static_cast<std::size_t>(-1);
struct CallRuleGroup {
    std::string_view names;
    std::size_t argc;
    CallKind kind;
};
constexpr std::array<CallRuleGroup, 37> kCallRuleGroups = {{
    {"+ - * / < > == != <= >= in ++ <>", 2, CallKind::Binary},
    {"..", 2, CallKind::Range},
    {"div //", 2, CallKind::IntDiv},
    {"rem", 2, CallKind::Rem},
    {"and or", 2, CallKind::AndOr},
    {"|", 2, CallKind::TypeUnion},
    {"=", 2, CallKind::Match},
    {"not", 1, CallKind::Not},
    {"await", 1, CallKind::Await},
    {"-", 1, CallKind::Negate},
    {"$python", 1, CallKind::Sigil},
    {"::", kAnyArgc, CallKind::AnnotationOnly},
    {"%struct%", 2, CallKind::Struct},
    {"%map_update%", 2, CallKind::MapUpdate},
    {"%struct_update%", 3, CallKind::StructUpdate},
    {"length map_size tuple_size", 1, CallKind::Len},
    {"hd", 1, CallKind::Head},
    {"tl", 1, CallKind::Tail},
    {"is_nil", 1, CallKind::IsNil},
    {"is_function", 1, CallKind::Callable},
    {"to_string", 1, CallKind::ToString},
    {"inspect", 1, CallKind::Inspect},
    {"trunc", 1, CallKind::Trunc},
    {"abs round", 1, CallKind::PyBuiltin},
    {"max min", 2, CallKind::PyBuiltin},
    {"elem", 2, CallKind::Elem},
    {"if unless case cond with try for loop", kAnyArgc, CallKind::StatementForm},
    {"__block__", kAnyArgc, CallKind::Block},
    {"raise", kAnyArgc, CallKind::Raise},
    {"fn", kAnyArgc, CallKind::Fn},
    {"&", 1, CallKind::Capture},
    {"^", 1, CallKind::Pin},
    {"recur", kAnyArgc, CallKind::Recur},
    {"break", kAnyArgc, CallKind::Break},
    {"quote unquote unquote_splicing", kAnyArgc, CallKind::Quote},
    {"when", kAnyArgc, CallKind::When},
    {"<-", kAnyArgc, CallKind::Generator},
}};

// One name of a group.
struct CallRule {
    std::string_view name;
    std::size_t argc;
    CallKind kind;
};

constexpr void for_each_call_rule(auto&& add) {
    for (const CallRuleGroup& group : kCallRuleGroups) {
        std::string_view names = group.names;
        while (!names.empty()) {
            std::size_t space = std::min(names.find(' '), names.size());
            add(CallRule{names.substr(0, space), group.argc, group.kind});
            names.remove_prefix(std::min(space + 1, names.size()));
        }
    }
    for (const NamedText& check : kTypeChecks) add(CallRule{check.name, 1, CallKind::IsInstance});
    for (std::string_view name : kNotInLanguage) add(CallRule{name, kAnyArgc, CallKind::NotInLanguage});
}

constexpr std::size_t kCallRuleCount = [] {
    std::size_t count = 0;
    for_each_call_rule([&](const CallRule&) { ++count; });
    return count;
}();
constexpr std::array<CallRule, kCallRuleCount> kCallRules = [] {
    std::array<CallRule, kCallRuleCount> rules{};
    std::size_t n = 0;
    for_each_call_rule([&](const CallRule& rule) { rules[n++] = rule; });
    return rules;
}();

// Every rule names a name, and no two rules claim one call.
constexpr bool rules_are_distinct() {
    for (std::size_t i = 0; i < kCallRules.size(); ++i) {
        if (kCallRules[i].name.empty()) return false;
        for (std::size_t j = i + 1; j < kCallRules.size(); ++j) {
            const CallRule& a = kCallRules[i];
            const CallRule& b = kCallRules[j];
            if (a.name == b.name && (a.argc == b.argc || a.argc == kAnyArgc || b.argc == kAnyArgc)) return false;
        }
    }
    return true;
}
static_assert(rules_are_distinct());

// FNV-1a: the rules are found by a hash of the name, so that a plain call, the usual one, is told
// apart from them all by one probe or two.
constexpr std::size_t call_name_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Open addressing: each slot holds one plus the index of a rule, 0 when empty; the rules of one
// name all lie on the probe sequence from its hash, which ends at an empty slot.
constexpr std::size_t kRuleSlots = 256;
static_assert(kCallRules.size() < kRuleSlots / 2, "a fuller table probes longer");
constexpr std::array<std::uint8_t, kRuleSlots> kRuleSlotTable = [] {
    std::array<std::uint8_t, kRuleSlots> slots{};
    for (std::size_t i = 0; i < kCallRules.size(); ++i) {
        std::size_t slot = call_name_hash(kCallRules[i].name) % kRuleSlots;
        while (slots[slot] != 0) slot = (slot + 1) % kRuleSlots;
        slots[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return slots;
}();

}  // namespace

CallKind classify(std::string_view name, std::size_t argc) {
    if (name.starts_with("@")) return argc == 0 ? CallKind::AttributeRead : CallKind::AttributeWithArgs;
    if (argc == 1 && name.starts_with("~")) return CallKind::Sigil;
    for (std::size_t slot = call_name_hash(name) % kRuleSlots; kRuleSlotTable[slot] != 0;
         slot = (slot + 1) % kRuleSlots) {
        const CallRule& rule = kCallRules[kRuleSlotTable[slot] - 1];
        if (rule.name == name && (rule.argc == kAnyArgc || rule.argc == argc)) return rule.kind;
    }
    return CallKind::Plain;
}

bool is_plain_call(std::string_view name, std::size_t argc) { return classify(name, argc) == CallKind::Plain; }

// Whether a call of this kind is a built-in function of fixed arity whose Python is an expression of its
// arguments alone.
bool is_pure_function(CallKind kind) {
    switch (kind) {
    case CallKind::IntDiv:
    case CallKind::Rem:
    case CallKind::Len:
    case CallKind::Head:
    case CallKind::Tail:
    case CallKind::Elem:
    case CallKind::IsNil:
    case CallKind::IsInstance:
    case CallKind::Callable:
    case CallKind::ToString:
    case CallKind::Inspect:
    case CallKind::Trunc: return true;
    default: return false;
    }
}

const std::vector<FnKey>& builtin_functions() {
    static const std::vector<FnKey> functions = [] {
        std::vector<FnKey> found;
        for (const CallRule& rule : kCallRules) {
            // "//" is an operator, not a name.
            bool named = is_pure_function(rule.kind) || rule.kind == CallKind::PyBuiltin;
            if (named && rule.name.front() != '/') found.emplace_back(std::string(rule.name), rule.argc);
        }
        return found;
    }();
    return functions;
}

// Whether a call of this kind is an expression of its arguments alone, which a lambda can apply.
bool applies_to_arguments(CallKind kind) {
    switch (kind) {
    case CallKind::Binary:
    case CallKind::Range:
    case CallKind::Not:
    case CallKind::AndOr:
    case CallKind::Negate: return true;
    default: return is_pure_function(kind);
    }
}

std::string_view checked_type(std::string_view name) {
    for (const NamedText& check : kTypeChecks) {
        if (check.name == name) return check.text;
    }
    return {};
}

}  // namespace pel::codegen
