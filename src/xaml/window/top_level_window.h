#pragma once
// Top-level windows: a XAML `Window` root (a dialog such as the properties
// window) shown in a framed, activatable Win32 window. The Window's
// properties become Win32 terms: ResizeMode picks the style, Title the
// caption, SizeToContent sizes the window to its content, Left and Top
// place it, and the executable's icon (resource 1) is its icon. The
// Window's Width, Height and their limits are outer sizes, while the tree
// is laid out in the client area: their client values (less the frame)
// are written at the current layer of the same element and kept up to
// date. The Window element raises Activated, Deactivated, Closing (routed;
// a handler that sets `handled` keeps the window open), Closed and
// ContentRendered.
//
// The record is shared and owns its host window; what it installs on the
// host window and the element holds only a weak link to it and is taken
// away when the record goes. Closing runs in this order: Closing, Unloaded
// over the tree as the host window is destroyed, then (queued) Closed, the
// closed callbacks and the tear-down of the tree.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace host {

class TopLevelWindow;
using TopLevelWindowPtr = xaml::Rc<TopLevelWindow>;

class TopLevelWindow {
public:
    // Use `create`; public for the shared record's allocation only.
    TopLevelWindow(xaml::ElementPtr window, HostWindowPtr host);
    ~TopLevelWindow();
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    // Makes the hidden framed window of the Window element in a window class
    // of that name, measures its frame, writes the client sizes, gives it
    // its icons and installs the title, size, closing and activation
    // handling. A window that cannot be made is the error.
    static tlx::Result<TopLevelWindowPtr> create(const xaml::ElementPtr& window, const std::string& class_name);

    // Sizes (unless it sizes to its content) and places the window, shows
    // and activates it; Loaded over the tree on the first show, then
    // ContentRendered from a queued task unless the window is closing by
    // then.
    static void show(const TopLevelWindowPtr& window);

    // Measures the frame (borders and caption) at the window's DPI.
    static void update_frame_size(const TopLevelWindowPtr& window);
    // Writes the client values of Width, MinWidth, MaxWidth, Height,
    // MinHeight and MaxHeight at the current layer (the outer value at the
    // highest layer that holds a number, less the frame, at least 0), and
    // asks for a pass when one of them changed.
    static void apply_size_properties(const TopLevelWindowPtr& window);

    // Called in order once the window has closed.
    static void add_closed_callback(const TopLevelWindowPtr& window, std::function<void()> callback);

    const xaml::ElementPtr& element() const { return window_; }
    const HostWindowPtr& host() const { return host_; }
    // The frame in logical units; 0 until measured.
    double frame_width() const { return frame_width_; }
    double frame_height() const { return frame_height_; }
    // The close was accepted.
    bool closing() const { return closing_; }

private:
    static bool on_closing(const TopLevelWindowPtr& window);
    static void on_closed(const TopLevelWindowPtr& window);
    static void on_size_to_content(const TopLevelWindowPtr& window, std::uint32_t width, std::uint32_t height);

    xaml::ElementPtr window_;
    HostWindowPtr host_;
    xaml::WeakRc<TopLevelWindow> self_;
    double frame_width_ = 0;
    double frame_height_ = 0;
    xaml::BorrowCell<std::vector<std::shared_ptr<const std::function<void()>>>> closed_callbacks_;
    std::vector<std::uint64_t> subscriptions_;
    std::uint64_t hook_id_ = 0;
    bool applying_sizes_ = false;
    bool closing_ = false;
};

}  // namespace host
