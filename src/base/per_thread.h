#pragma once
// Per-thread records that are released when their thread ends.
//
// These are not `thread_local` objects with destructors: in this static
// MinGW build such destructors can run after the thread's TLS memory has been
// freed. The record's address lives in a Win32 TLS slot and the record is
// destroyed by a fiber-local-storage callback, which the system runs on the
// ending thread before its other thread-exit work.

namespace tlx {

class ThreadSlot {
public:
    using Destroy = void (*)(void* object);
    explicit ThreadSlot(Destroy destroy);
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // The calling thread's object: none before `set`, none once released.
    void* get() const;
    // Whether the calling thread's object was released at thread end.
    bool released() const;
    // Stores the calling thread's object; it is destroyed when the thread ends.
    void set(void* object);

private:
    unsigned long tls_;
    unsigned long fls_;
    Destroy destroy_;
};

// A record of type T per thread, made on first use.
template <class T>
class PerThread {
public:
    PerThread() : slot_([](void* object) { delete static_cast<T*>(object); }) {}

    // The calling thread's record; null once it was released at thread end
    // (code that runs while it is destroyed finds none).
    T* get() {
        if (void* object = slot_.get()) return static_cast<T*>(object);
        if (slot_.released()) return nullptr;
        T* made = new T();
        slot_.set(made);
        return made;
    }

    // The calling thread's record; once it was released at thread end, a
    // record of the thread's own that is never freed, so that code still
    // running in the thread's clean-up finds an empty one.
    T& get_or_leaked() {
        if (T* record = get()) return *record;
        thread_local T* ending = nullptr;
        if (!ending) ending = new T();
        return *ending;
    }

private:
    ThreadSlot slot_;
};

}  // namespace tlx
