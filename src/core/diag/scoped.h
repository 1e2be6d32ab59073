// Temporary changes of a stage's state record that undo themselves on every
// exit of the scope that made them, error returns included, so that no early
// `return` can leave the record unbalanced.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

namespace pel {

// Gives a field a new value for the guard's lifetime.
template <class T>
class [[nodiscard]] Rebind {
public:
    Rebind(T& field, T value) : field_(&field), saved_(std::exchange(field, std::move(value))) {}
    ~Rebind() {
        if (field_) *field_ = std::move(saved_);
    }
    Rebind(const Rebind&) = delete;
    Rebind& operator=(const Rebind&) = delete;

    // Ends the change early: the field gets its old value back, and the value it held is returned.
    T finish() {
        T held = std::exchange(*field_, std::move(saved_));
        field_ = nullptr;
        return held;
    }

private:
    T* field_;
    T saved_;
};

template <class T, class U>
Rebind<T> enter(T& field, U&& value) {
    return Rebind<T>(field, T(std::forward<U>(value)));
}

// Pushes an item onto a stack for the guard's lifetime.
template <class Stack>
class [[nodiscard]] Pushed {
public:
    Pushed(Stack& stack, typename Stack::value_type item) : stack_(stack), size_(stack.size()) {
        stack.push_back(std::move(item));
    }
    // Whatever the scope left above its own item goes too.
    ~Pushed() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(size_), stack_.end()); }
    Pushed(const Pushed&) = delete;
    Pushed& operator=(const Pushed&) = delete;

    typename Stack::value_type& item() { return stack_[size_]; }

private:
    Stack& stack_;
    std::size_t size_;
};

template <class Stack>
Pushed<Stack> push(Stack& stack, typename Stack::value_type item) {
    return Pushed<Stack>(stack, std::move(item));
}

// The items that a scope pushes onto a shared scratch stack: `take` moves them
// into a list of exactly their number, and whatever is left goes on exit.
// Gathering a list of unknown length there costs no growth of the list itself.
template <class Stack>
class [[nodiscard]] Gathered {
public:
    explicit Gathered(Stack& stack) : stack_(stack), size_(stack.size()) {}
    ~Gathered() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(size_), stack_.end()); }
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;

    std::size_t size() const { return stack_.size() - size_; }
    Stack take() {
        auto first = stack_.begin() + static_cast<std::ptrdiff_t>(size_);
        Stack items(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
        stack_.erase(first, stack_.end());
        return items;
    }

private:
    Stack& stack_;
    std::size_t size_;
};

template <class Stack>
Gathered<Stack> gather(Stack& stack) {
    return Gathered<Stack>(stack);
}

}  // namespace pel
