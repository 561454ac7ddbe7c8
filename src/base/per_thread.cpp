#include "base/per_thread.h"

#include <windows.h>

#include "base/fatal.h"

namespace tlx {

namespace {

// The TLS value of a thread whose object was released.
char released_marker;

struct ExitRecord {
    DWORD tls;
    void* object;
    ThreadSlot::Destroy destroy;
};

void WINAPI on_thread_exit(void* data) {
    auto* record = static_cast<ExitRecord*>(data);
    if (!record) return;
    // Anything the destruction calls finds the record gone.
    TlsSetValue(record->tls, &released_marker);
    record->destroy(record->object);
    delete record;
}

}  // namespace

ThreadSlot::ThreadSlot(Destroy destroy)
    : tls_(TlsAlloc()), fls_(FlsAlloc(on_thread_exit)), destroy_(destroy) {
    if (tls_ == TLS_OUT_OF_INDEXES || fls_ == FLS_OUT_OF_INDEXES)
        fatal::fatal_error("per-thread slot");
}

void* ThreadSlot::get() const {
    void* value = TlsGetValue(tls_);
    return value == &released_marker ? nullptr : value;
}

bool ThreadSlot::released() const {
    return TlsGetValue(tls_) == &released_marker;
}

void ThreadSlot::set(void* object) {
    TlsSetValue(tls_, object);
    FlsSetValue(fls_, new ExitRecord{tls_, object, destroy_});
}

}  // namespace tlx
