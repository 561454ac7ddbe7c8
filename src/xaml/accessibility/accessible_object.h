#pragma once
// The COM object a host window hands to MSAA clients for its client area:
// IAccessible (with IDispatch) and IEnumVARIANT on one identity. The
// window's accessible elements are simple children of it, addressed by
// child id. It holds the window's handle only: every call finds the host
// window again and walks its tree as it is then, so an object that
// outlives its window or elements answers E_INVALIDARG for them.
//
// The object lives in the single-threaded apartment of the UI thread that
// made it and answers only there: it offers no free-threaded marshaling
// (no IMarshal, no IAgileObject), so COM delivers the calls of other
// processes and apartments to that thread, and a raw pointer called from
// another thread gets RPC_E_WRONG_THREAD before anything is touched. Only
// its reference count is atomic.

typedef struct HWND__* HWND;
struct IAccessible;

namespace accessibility {

// A new object for the window, with one reference that the caller owns.
IAccessible* create_accessible_object(HWND window);

}  // namespace accessibility
