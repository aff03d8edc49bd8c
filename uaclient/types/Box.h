// UaStack::Box<T>: a heap-held T with value semantics (deep copy), for the recursive built-in
// types (a Variant holding a DataValue, a DiagnosticInfo holding its inner DiagnosticInfo).
#pragma once

#include <memory>

namespace UaStack {

template <typename T>
class Box {
public:
    Box() : value_(std::make_unique<T>()) {}
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other)
    {
        if (this != &other) {
            value_ = std::make_unique<T>(*other.value_);
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept = default;
    ~Box() = default;

    [[nodiscard]] const T& get() const { return *value_; }
    [[nodiscard]] T& get() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    const T& operator*() const { return *value_; }

    friend bool operator==(const Box& a, const Box& b) { return *a.value_ == *b.value_; }

private:
    std::unique_ptr<T> value_; // never null, except in a moved-from Box
};

} // namespace UaStack
