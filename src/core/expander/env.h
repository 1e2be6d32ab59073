// The variables of one macro invocation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expander/value.h"

namespace pel::expander {

// Variables by name (hygiene marks play no part). A `case` clause binds into the
// environment itself between a checkpoint and a commit or rollback, so trying a
// clause never copies the whole environment.
class Env {
public:
    void bind(std::string_view name, Value value);
    const Value* lookup(std::string_view name) const;

    // Bindings made after a checkpoint are undone by `rollback`, kept by `commit`.
    // Checkpoints nest: an outer rollback also undoes what an inner commit kept.
    std::size_t checkpoint();
    void rollback(std::size_t mark);
    void commit(std::size_t mark);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Undo {
        std::string name;
        Value previous;  // null when the name was unbound
    };

    std::unordered_map<std::string, Value, Hash, std::equal_to<>> vars_;
    std::vector<Undo> undo_;
    std::size_t open_ = 0;
};

}  // namespace pel::expander
