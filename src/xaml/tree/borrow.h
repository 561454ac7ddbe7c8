#pragma once
// Borrow checks for single-thread records whose fields are lent out: any
// number of shared (reading) borrows, or one exclusive (writing) borrow. A
// conflicting borrow means that code changes a list or record while another
// caller still walks it, a broken invariant that ends the program with
// "conflicting borrow of {what}".
//
// `BorrowFlag` is the bare counter (records that keep several fields pack
// their flags together); `BorrowCell<T>` keeps a value with its own flag.

#include <cstdint>
#include <utility>

namespace xaml {

class BorrowFlag {
public:
    bool reading() const { return state_ > 0; }
    bool writing() const { return state_ < 0; }
    bool free() const { return state_ == 0; }

    // Each fails fatally on a conflict; `what` names the field in the message.
    void acquire_shared(const char* what);
    void release_shared() { --state_; }
    void acquire_exclusive(const char* what);
    void release_exclusive() { state_ = 0; }

private:
    std::int16_t state_ = 0;  // > 0: shared borrows, -1: exclusive
};

[[noreturn]] void borrow_conflict(const char* what);

inline void BorrowFlag::acquire_shared(const char* what) {
    if (state_ < 0 || state_ == INT16_MAX) borrow_conflict(what);
    ++state_;
}

inline void BorrowFlag::acquire_exclusive(const char* what) {
    if (state_ != 0) borrow_conflict(what);
    state_ = -1;
}

// A shared borrow of a value guarded by a flag.
template <class T>
class Shared {
public:
    Shared(const T& value, BorrowFlag& flag, const char* what) : value_(&value), flag_(&flag) {
        flag.acquire_shared(what);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared(Shared&& other) noexcept : value_(other.value_), flag_(std::exchange(other.flag_, nullptr)) {}
    ~Shared() {
        if (flag_) flag_->release_shared();
    }

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

private:
    const T* value_;
    BorrowFlag* flag_;
};

// An exclusive borrow of a value guarded by a flag.
template <class T>
class Exclusive {
public:
    Exclusive(T& value, BorrowFlag& flag, const char* what) : value_(&value), flag_(&flag) {
        flag.acquire_exclusive(what);
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Exclusive(Exclusive&& other) noexcept : value_(other.value_), flag_(std::exchange(other.flag_, nullptr)) {}
    ~Exclusive() {
        if (flag_) flag_->release_exclusive();
    }

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    T* value_;
    BorrowFlag* flag_;
};

template <class T>
class BorrowCell {
public:
    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    Shared<T> borrow(const char* what = "a record field") const { return Shared<T>(value_, flag_, what); }
    Exclusive<T> borrow_mut(const char* what = "a record field") { return Exclusive<T>(value_, flag_, what); }

    // A copy taken under a short shared borrow.
    T get(const char* what = "a record field") const { return *borrow(what); }
    // Replaces the value under a short exclusive borrow; the old value is
    // released after the borrow ended.
    void set(T value, const char* what = "a record field") {
        {
            auto guard = borrow_mut(what);
            std::swap(*guard, value);
        }
    }
    // Takes the value out, leaving a default one.
    T take(const char* what = "a record field") {
        T out{};
        {
            auto guard = borrow_mut(what);
            std::swap(*guard, out);
        }
        return out;
    }

private:
    T value_{};
    mutable BorrowFlag flag_;
};

}  // namespace xaml
