// Evaluation order: an operand that needs statements of its own has them
// hoisted ahead of the whole expression, so they run before the operands to
// its left. Where that could be seen, those operands are evaluated into
// temporaries first. To know where, the emitters record what the expression
// text reads and calls and what the hoisted statements call and bind.
#include "codegen/emit/evaluation_order.h"

#include "codegen/emit/expressions.h"
#include "codegen/emit/structs.h"
#include "codegen/state.h"

namespace pel::codegen {

namespace {

bool recording(const Codegen& cg) { return cg.scratch.events.open_lists > 0; }

// Moves the events of [from, to) out of expression text: calls become hoisted calls, reads end.
void hoist_range(EmitEvents& events, std::uint64_t from, std::uint64_t to) {
    auto first_call = events.calls.lower_bound(from);
    auto last_call = events.calls.lower_bound(to);
    events.hoisted_calls.insert(first_call, last_call);
    events.calls.erase(first_call, last_call);
    auto first_read = events.reads.lower_bound(from);
    auto last_read = events.reads.lower_bound(to);
    for (auto read = first_read; read != last_read; ++read) events.reads_by_name.erase({read->second, read->first});
    events.reads.erase(first_read, last_read);
}

template <class Set>
bool any_in(const Set& set, std::uint64_t from, std::uint64_t to) {
    auto first = set.lower_bound(from);
    return first != set.end() && *first < to;
}

}  // namespace

void note_read(Codegen& cg, const std::string& python_name) {
    if (!recording(cg)) return;
    std::uint64_t event = cg.scratch.events.next++;
    cg.scratch.events.reads.emplace(event, python_name);
    cg.scratch.events.reads_by_name.emplace(python_name, event);
}

void note_call(Codegen& cg) {
    if (recording(cg)) cg.scratch.events.calls.insert(cg.scratch.events.next++);
}

void note_bind(Codegen& cg, const std::string& python_name) {
    if (recording(cg)) cg.scratch.events.hoisted_binds.emplace(cg.scratch.events.next++, python_name);
}

std::uint64_t event_mark(const Codegen& cg) { return cg.scratch.events.next; }

void hoist_events(Codegen& cg, std::uint64_t from) { hoist_range(cg.scratch.events, from, cg.scratch.events.next); }

void drop_events(Codegen& cg, std::uint64_t from) {
    EmitEvents& events = cg.scratch.events;
    hoist_range(events, from, events.next);
    events.hoisted_calls.erase(events.hoisted_calls.lower_bound(from), events.hoisted_calls.end());
    events.hoisted_binds.erase(events.hoisted_binds.lower_bound(from), events.hoisted_binds.end());
}

OperandOrder::OperandOrder(Codegen& cg, Lines& pre) : cg_(cg), pre_(pre), start_(cg.scratch.events.next) {
    ++cg.scratch.events.open_lists;
    // Most lists are the two operands of an operator or the few arguments of a call.
    texts_.reserve(4);
    starts_.reserve(4);
}

OperandOrder::~OperandOrder() {
    EmitEvents& events = cg_.scratch.events;
    if (--events.open_lists > 0) return;
    // Nothing can ask about the events recorded so far any more.
    events.reads.clear();
    events.reads_by_name.clear();
    events.calls.clear();
    events.hoisted_calls.clear();
    events.hoisted_binds.clear();
}

Status OperandOrder::add_args(std::span<const ast::Term> args, Span at, KeywordKeys keys) {
    // The trailing pairs are keyword arguments; a pair before a positional argument is refused by
    // `emit_expr` when its turn comes.
    std::size_t positional = args.size();
    while (positional > 0 && args[positional - 1].is<ast::Pair>()) --positional;
    PEL_TRY(check_keyword_names(cg_, args.subspan(positional), at, keys));
    for (std::size_t i = 0; i < args.size(); ++i) {
        PEL_TRY(add(i < positional ? args[i] : *args[i].as<ast::Pair>()->value));
    }
    return ok();
}

std::size_t OperandOrder::operand_at(std::uint64_t event) const {
    auto after = std::upper_bound(starts_.begin(), starts_.end(), event);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

void OperandOrder::spill(std::size_t operand) {
    const std::string& tmp = cg_.scratch.temps[cg_.fresh_tmp("tmp")];
    pre_.push_back(tmp + " = " + texts_[operand]);
    texts_[operand] = tmp;
    hoist_range(cg_.scratch.events, starts_[operand], starts_[operand + 1]);
}

void OperandOrder::add_calls_before(std::uint64_t end, std::set<std::size_t>& operands) const {
    const std::set<std::uint64_t>& calls = cg_.scratch.events.calls;
    for (auto call = calls.lower_bound(start_); call != calls.end() && *call < end; ++call) {
        operands.insert(operand_at(*call));
    }
}

void OperandOrder::place(std::string text, Lines own, std::uint64_t from) {
    texts_.push_back(std::move(text));
    starts_.push_back(from);
    const EmitEvents& events = cg_.scratch.events;
    std::set<std::size_t> early;  // the earlier operands to evaluate before `own`
    if (!own.empty() && texts_.size() > 1) {
        if (any_in(events.hoisted_calls, from, events.next)) add_calls_before(from, early);
        std::set<std::string> bound;
        for (auto bind = events.hoisted_binds.lower_bound(from); bind != events.hoisted_binds.end(); ++bind) {
            bound.insert(bind->second);
        }
        for (const std::string& name : bound) {
            for (auto read = events.reads_by_name.lower_bound({name, start_});
                 read != events.reads_by_name.end() && read->first == name && read->second < from; ++read) {
                early.insert(operand_at(read->second));
            }
        }
        // An operand evaluated early must not overtake the calls of the operands before it.
        auto calling = std::find_if(early.rbegin(), early.rend(), [&](std::size_t operand) {
            return any_in(events.calls, starts_[operand], starts_[operand + 1]);
        });
        if (calling != early.rend()) add_calls_before(starts_[*calling], early);
    }
    for (std::size_t operand : early) spill(operand);
    for (std::string& line : own) pre_.push_back(std::move(line));
}

std::string args_text(std::span<const ast::Term> args, std::span<const std::string> texts, KeywordKeys keys) {
    std::string out;
    bool spread = false;  // inside the `**{...}` of a run of keys passed as written
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ast::Pair* pair = args[i].as<ast::Pair>();
        bool as_written = pair && keys == KeywordKeys::Written && !is_keyword_name(pair->key);
        if (spread && !as_written) {
            out += '}';
            spread = false;
        }
        if (i > 0) out += ", ";
        if (as_written) {
            if (!spread) out += "**{";
            spread = true;
            out += py_str_lit(pair->key);
            out += ": ";
        } else if (pair) {
            out += map_ident(pair->key);
            out += '=';
        }
        out += texts[i];
    }
    if (spread) out += '}';
    return out;
}

}  // namespace pel::codegen
