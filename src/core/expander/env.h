// The variables of one macro invocation, and where its macro was written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expander/expander.h"
#include "expander/value.h"

namespace pel::expander {

// Variables by name (hygiene marks play no part). A `case` clause binds into the
// environment itself inside a `Checkpoint`, so trying a clause never copies the
// whole environment.
class Env {
public:
    Env() = default;
    // The environment of the body of `macro`, whose quotations write calls of origin `origin`.
    Env(const MacroDef& macro, std::uint32_t origin) : macro_(&macro), origin_(origin) {}

    // The running macro, or null.
    const MacroDef* macro() const { return macro_; }
    // Where the running macro was written, or null.
    const MacroHome* home() const { return macro_ ? macro_->home.get() : nullptr; }
    // The aliases of the module that wrote the running macro, or null.
    const AliasMap* aliases() const { return home() ? &home()->aliases : nullptr; }
    std::uint32_t origin() const { return origin_; }

    void bind(std::string_view name, Value value);
    const Value* lookup(std::string_view name) const;

    // Bindings made while a checkpoint is open are undone when it closes, on every
    // exit, unless `commit` keeps them. Checkpoints nest: an outer rollback also
    // undoes what an inner commit kept.
    class [[nodiscard]] Checkpoint {
    public:
        explicit Checkpoint(Env& env);
        ~Checkpoint();
        Checkpoint(const Checkpoint&) = delete;
        Checkpoint& operator=(const Checkpoint&) = delete;
        void commit() { committed_ = true; }

    private:
        Env& env_;
        std::size_t mark_;
        bool committed_ = false;
    };

private:
    void rollback(std::size_t mark);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Undo {
        std::string name;
        Value previous;  // null when the name was unbound
    };

    const MacroDef* macro_ = nullptr;  // owned by the macro table, which outlives every invocation
    std::uint32_t origin_ = 0;
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> vars_;
    std::vector<Undo> undo_;
    std::size_t open_ = 0;
};

}  // namespace pel::expander
