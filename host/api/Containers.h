// Vector<T> and Map<T>: the host's containers of values and commands, with their iterators.
// Map keeps its members in insertion order; names are unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZuvoSrv {

// Random-access iterator over the elements of a Vector (T may be const).
template <class T>
class VectorIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::contiguous_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    VectorIterator() = default;
    explicit VectorIterator(T* p) : p_(p) {}
    // A mutable iterator converts to a const one.
    template <class U>
    requires(std::is_const_v<T>&& std::is_same_v<std::remove_const_t<T>, U>)
        VectorIterator(const VectorIterator<U>& other)
        : p_(other.get())
    {
    }

    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    T& operator[](difference_type n) const { return p_[n]; }
    T* get() const { return p_; }

    // clang-format off
    VectorIterator& operator++() { ++p_; return *this; }
    VectorIterator operator++(int) { auto t = *this; ++p_; return t; }
    VectorIterator& operator--() { --p_; return *this; }
    VectorIterator operator--(int) { auto t = *this; --p_; return t; }
    VectorIterator& operator+=(difference_type n) { p_ += n; return *this; }
    VectorIterator& operator-=(difference_type n) { p_ -= n; return *this; }
    friend VectorIterator operator+(VectorIterator i, difference_type n) { return VectorIterator(i.p_ + n); }
    friend VectorIterator operator+(difference_type n, VectorIterator i) { return VectorIterator(i.p_ + n); }
    friend VectorIterator operator-(VectorIterator i, difference_type n) { return VectorIterator(i.p_ - n); }
    friend difference_type operator-(VectorIterator a, VectorIterator b) { return a.p_ - b.p_; }
    friend bool operator==(VectorIterator a, VectorIterator b) { return a.p_ == b.p_; }
    friend auto operator<=>(VectorIterator a, VectorIterator b) { return a.p_ <=> b.p_; }
    // clang-format on

private:
    T* p_ = nullptr;
};

// A growable array. Element references stay valid until the next insertion or removal.
template <class T>
class Vector {
public:
    using iterator = VectorIterator<T>;
    using const_iterator = VectorIterator<const T>;

    Vector() = default;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(size_t n) { items_.reserve(n); }
    void clear() { items_.clear(); }
    void resize(size_t n) { items_.resize(n); }

    // Appends a default element and returns it (amortised O(1)).
    T& add() { return items_.emplace_back(); }
    T& add(T item) { return items_.emplace_back(std::move(item)); }
    // The element at index, or null when the index is out of range.
    T* get(size_t index) { return index < items_.size() ? &items_[index] : nullptr; }
    const T* get(size_t index) const { return index < items_.size() ? &items_[index] : nullptr; }
    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }

    // Inserts before pos and returns an iterator to the new element.
    iterator insert(const_iterator pos, T item)
    {
        auto it = items_.insert(items_.begin() + (pos.get() - items_.data()), std::move(item));
        return iterator(items_.data() + (it - items_.begin()));
    }
    // Removes the element at pos and returns an iterator to the one after it.
    iterator remove(const_iterator pos)
    {
        auto it = items_.erase(items_.begin() + (pos.get() - items_.data()));
        return iterator(items_.data() + (it - items_.begin()));
    }
    bool remove(size_t index)
    {
        if (index >= items_.size()) {
            return false;
        }
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }

    iterator begin() { return iterator(items_.data()); }
    iterator end() { return iterator(items_.data() + items_.size()); }
    const_iterator begin() const { return const_iterator(items_.data()); }
    const_iterator end() const { return const_iterator(items_.data() + items_.size()); }

    std::vector<T>& items() { return items_; }
    const std::vector<T>& items() const { return items_; }

    friend bool operator==(const Vector& a, const Vector& b) { return a.items_ == b.items_; }

private:
    std::vector<T> items_;
};

// One named member of a Map.
template <class T>
struct MapEntry {
    MapEntry() = default;
    // Builds the value in place from args.
    template <class... Args>
    MapEntry(std::string_view n, Args&&... args) : name(n), value(std::forward<Args>(args)...)
    {
    }

    std::string name;
    T value;
};

// Iterator over the members of a Map in insertion order; name() gives the member's name and
// * or -> its value (T may be const).
template <class T>
class Iterator {
    using Entry = std::conditional_t<std::is_const_v<T>, const MapEntry<std::remove_const_t<T>>, MapEntry<T>>;

public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    Iterator() = default;
    explicit Iterator(Entry* e) : e_(e) {}
    template <class U>
    requires(std::is_const_v<T>&& std::is_same_v<std::remove_const_t<T>, U>) Iterator(const Iterator<U>& other)
        : e_(other.entry())
    {
    }

    const char* name() const { return e_->name.c_str(); }
    const std::string& name_string() const { return e_->name; }
    T& value() const { return e_->value; }
    T& operator*() const { return e_->value; }
    T* operator->() const { return &e_->value; }
    Entry* entry() const { return e_; }

    // clang-format off
    Iterator& operator++() { ++e_; return *this; }
    Iterator operator++(int) { auto t = *this; ++e_; return t; }
    Iterator& operator--() { --e_; return *this; }
    Iterator operator--(int) { auto t = *this; --e_; return t; }
    Iterator& operator+=(difference_type n) { e_ += n; return *this; }
    friend Iterator operator+(Iterator i, difference_type n) { return Iterator(i.e_ + n); }
    friend difference_type operator-(Iterator a, Iterator b) { return a.e_ - b.e_; }
    friend bool operator==(Iterator a, Iterator b) { return a.e_ == b.e_; }
    friend auto operator<=>(Iterator a, Iterator b) { return a.e_ <=> b.e_; }
    // clang-format on

private:
    Entry* e_ = nullptr;
};

// Named members in insertion order. Lookup by name is linear for small maps; from
// kIndexThreshold members on, a hash index is kept up to date by every change, so that const
// lookups never write (several threads may read one Map).
template <class T>
class Map {
public:
    using Entry = MapEntry<T>;
    using iterator = Iterator<T>;
    using const_iterator = Iterator<const T>;
    static constexpr size_t kIndexThreshold = 16;

    Map() = default;
    Map(const Map& other) : entries_(other.entries_) { rebuild_index(); }
    Map(Map&&) noexcept = default;
    Map& operator=(const Map& other)
    {
        if (this != &other) {
            entries_ = other.entries_;
            rebuild_index();
        }
        return *this;
    }
    Map& operator=(Map&&) noexcept = default;
    ~Map() = default;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t n) { entries_.reserve(n); }
    void clear()
    {
        entries_.clear();
        index_.reset();
    }

    // The member of that name, or null.
    T* get(std::string_view name)
    {
        size_t i = position(name);
        return i < entries_.size() ? &entries_[i].value : nullptr;
    }
    const T* get(std::string_view name) const
    {
        size_t i = position(name);
        return i < entries_.size() ? &entries_[i].value : nullptr;
    }
    // Position of the member of that name, or size() when there is none.
    size_t position(std::string_view name) const
    {
        if (index_) {
            auto it = index_->find(name);
            return it == index_->end() ? entries_.size() : it->second;
        }
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].name == name) {
                return i;
            }
        }
        return entries_.size();
    }
    Entry* entry_at(size_t index) { return index < entries_.size() ? &entries_[index] : nullptr; }
    const Entry* entry_at(size_t index) const { return index < entries_.size() ? &entries_[index] : nullptr; }

    // Adds a member with a default value, or returns the existing member of that name unchanged.
    T& add(std::string_view name) { return emplace(name, T()).first; }
    // Adds a member with the value; an existing member of that name is kept unchanged.
    T& add(std::string_view name, T value) { return emplace(name, std::move(value)).first; }
    // Adds the member, or replaces the value of the existing one (which keeps its position).
    T& add_or_update(std::string_view name, T value)
    {
        size_t i = position(name);
        if (i < entries_.size()) {
            entries_[i].value = std::move(value);
            return entries_[i].value;
        }
        return emplace(name, std::move(value)).first;
    }
    // Adds the member when absent, its value built in place from args; .second tells whether it
    // was added. On an existing name, the args are not used (add_or_update assigns them).
    template <class... Args>
    std::pair<T&, bool> emplace(std::string_view name, Args&&... args)
    {
        size_t i = position(name);
        if (i < entries_.size()) {
            return {entries_[i].value, false};
        }
        return {emplace_new(name, std::forward<Args>(args)...), true};
    }
    // Appends a member whose name the caller knows to be absent: emplace without the lookup.
    template <class... Args>
    T& emplace_new(std::string_view name, Args&&... args)
    {
        entries_.emplace_back(name, std::forward<Args>(args)...);
        if (index_) {
            index_->emplace(entries_.back().name, entries_.size() - 1);
        } else if (entries_.size() >= kIndexThreshold) {
            rebuild_index();
        }
        return entries_.back().value;
    }

    bool remove(std::string_view name)
    {
        size_t i = position(name);
        if (i >= entries_.size()) {
            return false;
        }
        erase_at(i);
        return true;
    }
    iterator remove(const_iterator pos)
    {
        size_t i = static_cast<size_t>(pos.entry() - entries_.data());
        erase_at(i);
        return iterator(entries_.data() + i);
    }
    bool rename(std::string_view from, std::string_view to)
    {
        size_t i = position(from);
        if (i >= entries_.size() || position(to) < entries_.size()) {
            return false;
        }
        entries_[i].name.assign(to);
        rebuild_index();
        return true;
    }

    iterator begin() { return iterator(entries_.data()); }
    iterator end() { return iterator(entries_.data() + entries_.size()); }
    const_iterator begin() const { return const_iterator(entries_.data()); }
    const_iterator end() const { return const_iterator(entries_.data() + entries_.size()); }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    void erase_at(size_t i)
    {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        rebuild_index();
    }
    void rebuild_index()
    {
        if (entries_.size() < kIndexThreshold) {
            index_.reset();
            return;
        }
        auto index = std::make_unique<Index>();
        index->reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            index->emplace(entries_[i].name, i);
        }
        index_ = std::move(index);
    }

    std::vector<Entry> entries_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Index = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;
    std::unique_ptr<Index> index_;
};

} // namespace ZuvoSrv
