#pragma once
// Single-thread reference counting for the records of one UI thread (the
// elements of XAML trees): a strong link `Rc<T>` and a weak link `WeakRc<T>`.
// The counts sit in front of the object in one allocation and are plain
// integers, so copying a link or upgrading a weak one costs no atomic
// operation (std::shared_ptr pays one or two per copy in this threaded
// build). The object is destroyed when the last strong link goes; its memory
// is freed when the last weak link goes too. Links must stay on the thread
// that made the object.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/fatal.h"

namespace xaml {

template <class T>
class WeakRc;

namespace detail {

struct RcCounts {
    std::uint32_t strong = 1;
    std::uint32_t weak = 1;  // the strong links together hold one weak count
};

template <class T>
struct RcBlock {
    RcCounts counts;
    alignas(T) unsigned char storage[sizeof(T)];

    T* object() { return std::launder(reinterpret_cast<T*>(storage)); }
    static RcBlock* of(const T* object) {
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<T*>(object));
        return reinterpret_cast<RcBlock*>(bytes - offsetof(RcBlock, storage));
    }
};

// Out of line so that the compiler, seeing several releases of one block
// inlined together, does not take the rare delete for a use after free.
template <class T>
[[gnu::noinline]] void free_block(RcBlock<T>* block) {
    delete block;
}

template <class T>
void release_weak(RcBlock<T>* block) {
    if (--block->counts.weak == 0) free_block(block);
}

template <class T>
void destroy(RcBlock<T>* block) {
    block->object()->~T();
    release_weak(block);
}

// Records that own long chains of their own kind (a tree's elements own
// their children) declare `static constexpr bool destroyed_in_turn = true`:
// a record whose last strong link goes while another one of its kind is
// being destroyed on the thread waits for that one to finish, so tearing
// down a chain takes no stack per level. The records released by one
// destruction follow it in the order they were released, each with what
// it releases in turn, before the next record released earlier: the same
// order as destroying each one on the spot, except that a record finishes
// before the records it released begin.
template <class T>
concept DestroyedInTurn = T::destroyed_in_turn;

template <class T>
[[gnu::noinline]] void destroy_in_turn(RcBlock<T>* block) {
    // The list of the outermost destruction, on its stack: the thread keeps
    // nothing that could be gone before the last record goes.
    thread_local std::vector<RcBlock<T>*>* pending = nullptr;
    if (pending) {
        pending->push_back(block);
        return;
    }
    std::vector<RcBlock<T>*> blocks;  // the last is destroyed next
    pending = &blocks;
    for (;;) {
        const std::size_t mark = blocks.size();
        destroy(block);
        std::reverse(blocks.begin() + static_cast<std::ptrdiff_t>(mark), blocks.end());
        if (blocks.empty()) break;
        block = blocks.back();
        blocks.pop_back();
    }
    pending = nullptr;
}

template <class T>
void release_strong(RcBlock<T>* block) {
    if (--block->counts.strong == 0) {
        if constexpr (DestroyedInTurn<T>) destroy_in_turn(block);
        else destroy(block);
    }
}

}  // namespace detail

template <class T>
class Rc {
public:
    Rc() noexcept = default;
    Rc(std::nullptr_t) noexcept {}
    Rc(const Rc& other) noexcept : block_(other.block_) {
        if (block_) ++block_->counts.strong;
    }
    Rc(Rc&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Rc& operator=(const Rc& other) noexcept {
        Rc copy(other);
        swap(copy);
        return *this;
    }
    Rc& operator=(Rc&& other) noexcept {
        Rc moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Rc() {
        if (block_) detail::release_strong(block_);
    }

    template <class... Args>
    static Rc make(Args&&... args) {
        auto* block = new detail::RcBlock<T>;
        try {
            new (block->storage) T(std::forward<Args>(args)...);
        } catch (...) {
            delete block;
            throw;
        }
        return Rc(block);
    }

    // A new strong link to an object that is alive and held by Rc links
    // (for example `this` inside one of its operations).
    static Rc from_raw(const T* object) {
        if (!object) return nullptr;
        auto* block = detail::RcBlock<T>::of(object);
        if (block->counts.strong == 0) fatal::fatal_error("strong link to a destroyed record");
        ++block->counts.strong;
        return Rc(block);
    }

    // Gives the link up without releasing it; `adopt` takes it back.
    T* release() noexcept {
        T* object = get();
        block_ = nullptr;
        return object;
    }
    static Rc adopt(T* object) noexcept { return object ? Rc(detail::RcBlock<T>::of(object)) : Rc(); }

    T* get() const noexcept { return block_ ? block_->object() : nullptr; }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    std::uint32_t strong_count() const noexcept { return block_ ? block_->counts.strong : 0; }
    void reset() noexcept { Rc().swap(*this); }
    void swap(Rc& other) noexcept { std::swap(block_, other.block_); }

    friend bool operator==(const Rc& a, const Rc& b) noexcept { return a.block_ == b.block_; }
    friend bool operator==(const Rc& a, std::nullptr_t) noexcept { return a.block_ == nullptr; }

private:
    friend class WeakRc<T>;
    explicit Rc(detail::RcBlock<T>* block) noexcept : block_(block) {}

    detail::RcBlock<T>* block_ = nullptr;
};

template <class T>
class WeakRc {
public:
    WeakRc() noexcept = default;
    WeakRc(const Rc<T>& strong) noexcept : block_(strong.block_) {
        if (block_) ++block_->counts.weak;
    }
    WeakRc(const WeakRc& other) noexcept : block_(other.block_) {
        if (block_) ++block_->counts.weak;
    }
    WeakRc(WeakRc&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    WeakRc& operator=(const WeakRc& other) noexcept {
        WeakRc copy(other);
        std::swap(block_, copy.block_);
        return *this;
    }
    WeakRc& operator=(WeakRc&& other) noexcept {
        WeakRc moved(std::move(other));
        std::swap(block_, moved.block_);
        return *this;
    }
    ~WeakRc() {
        if (block_) detail::release_weak(block_);
    }

    // The object while it lives, else an empty link.
    Rc<T> lock() const noexcept {
        if (!block_ || block_->counts.strong == 0) return nullptr;
        ++block_->counts.strong;
        return Rc<T>(block_);
    }
    // The object while it lives, without taking a link: valid only until the
    // caller does anything that could release it.
    T* peek() const noexcept { return block_ && block_->counts.strong > 0 ? block_->object() : nullptr; }
    bool expired() const noexcept { return !block_ || block_->counts.strong == 0; }
    // Whether the link was made from this object (alive or not).
    bool refers_to(const T* object) const noexcept { return block_ && object && block_->object() == object; }
    void reset() noexcept { WeakRc().swap(*this); }
    void swap(WeakRc& other) noexcept { std::swap(block_, other.block_); }

private:
    detail::RcBlock<T>* block_ = nullptr;
};

}  // namespace xaml
