/*
 * Stores macro variables by name and lets a `Checkpoint` undo bindings: while any checkpoint is
 * open, `bind` logs each name's previous value, and `rollback` replays that log back to the
 * checkpoint's mark.
 */
#include "expander/env.h"

namespace pel::expander {

void Env::bind(std::string_view name, Value value) {
    auto it = vars_.find(name);
    // A null previous value marks a name that was unbound, so `rollback` erases it.
    if (open_ > 0) undo_.push_back(Undo{std::string(name), it == vars_.end() ? nullptr : it->second});
    if (it != vars_.end()) {
        it->second = std::move(value);
        return;
    }
    vars_.emplace(std::string(name), std::move(value));
}

const Value* Env::lookup(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

Env::Checkpoint::Checkpoint(Env& env) : env_(env), mark_(env.undo_.size()) { ++env.open_; }

Env::Checkpoint::~Checkpoint() {
    if (!committed_) env_.rollback(mark_);
    // Only the outermost checkpoint's close clears the log.
    if (--env_.open_ == 0) env_.undo_.clear();
}

void Env::rollback(std::size_t mark) {
    // Undoing newest first restores a name bound twice to its value before the first bind.
    while (undo_.size() > mark) {
        Undo& undo = undo_.back();
        if (undo.previous) {
            vars_.find(undo.name)->second = std::move(undo.previous);
        } else {
            vars_.erase(vars_.find(undo.name));
        }
        undo_.pop_back();
    }
}

}  // namespace pel::expander
