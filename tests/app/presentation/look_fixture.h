#pragma once
// The program's look put together as start-up does on a test's thread: the
// XAML vocabulary, the application dictionary with "English" and the chosen
// theme merged in, and bars built from "Taskbar.xaml" the way the taskbar
// builds its root. Pictures are drawn offscreen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/presentation/dictionary.h"
#include "settings/store.h"
#include "shell/settings_scope.h"
#include "xaml/render/device.h"
#include "xaml/render/offscreen.h"
#include "xaml/tree/tree.h"
#include "xaml/types/diagnostic.h"
#include "xaml/types/primitives.h"

namespace tests {

// The event attributes a view connects: (element's name, event, handler).
struct Connection {
    std::string element;
    std::string event;
    std::string handler;
    bool operator==(const Connection&) const = default;
};

class RecordingConnector : public xaml::EventConnector {
public:
    void connect(const xaml::ElementPtr& element, std::string_view event, std::string_view handler) override;
    std::vector<Connection> connections;
};

// One bar: its root, what applying its view reported and connected.
struct Bar {
    xaml::ElementPtr root;
    std::vector<xaml::Diagnostic> diagnostics;
    std::shared_ptr<RecordingConnector> connector;
};

// The edges in the order of AppBarEdge's members.
enum class Edge : std::uint8_t { Left = 0, Top = 1, Right = 2, Bottom = 3 };

class LookFixture {
public:
    // Theme and language as the settings name them; the settings are the
    // test's own.
    explicit LookFixture(std::string theme = "System");
    ~LookFixture();
    LookFixture(const LookFixture&) = delete;
    LookFixture& operator=(const LookFixture&) = delete;

    // What loading the dictionaries reported to the log.
    const std::vector<std::string>& dictionary_log() const { return dictionary_log_; }
    const std::shared_ptr<dictionary::Dictionary>& dictionary() const { return dictionary_; }

    // A bar for the edge, built from the view with the properties the
    // taskbar sets before it applies the view (and the settings they come
    // from).
    Bar build_bar(Edge edge, bool locked = true, std::int32_t rows = 1);

    // Tears the root's tree down with the fixture, as the taskbar does with
    // its bar (its bindings leave the settings and the dictionaries); bars
    // built here are adopted already.
    const xaml::ElementPtr& adopt(const xaml::ElementPtr& root);

    // A piece of markup applied to a new root of its own type, adopted;
    // none when it does not parse. What parsing and applying it reported
    // fails the test.
    xaml::ElementPtr build(std::string_view markup);

    // The root laid out and drawn at width x height logical units and the
    // scale; none when drawing fails.
    static std::optional<render::RenderedPixels> draw(const xaml::ElementPtr& root, double width, double height,
                                                      double scale = 1);

    // Writes a picture when TALLOWIX_LOOK_DIR names a folder (for looking at).
    static void keep_picture(const render::RenderedPixels& pixels, const std::string& name);

    // The resource's value from the application dictionary.
    static std::optional<xaml::Value> application_resource(std::string_view key);

private:
    SettingsScope settings_;
    render::ThreadGraphics graphics_;
    xaml::DictionaryPtr saved_application_;
    std::shared_ptr<dictionary::Dictionary> dictionary_;
    std::vector<std::string> dictionary_log_;
    std::vector<xaml::ElementPtr> roots_;
};

// The effective value of a property by name: "Host" on the element's type
// or a base, "DockPanel.Dock" on the type before the dot.
xaml::Value value_of(const xaml::ElementPtr& element, std::string_view name);
// Sets a property by name at the current layer, as a control or the user does.
void set_current(const xaml::ElementPtr& element, std::string_view name, xaml::Value value);
// The element of that name in the root's name scope; fails the test when
// there is none.
xaml::ElementPtr named(const xaml::ElementPtr& root, std::string_view name);

// An element's laid-out box in its root's coordinates.
struct RootBox {
    xaml::Point top_left, bottom_right;
};
RootBox box_in_root(const xaml::ElementPtr& element);
// Expects the box to lie within the picture (what lies outside is clipped).
void expect_within(const RootBox& box, const render::RenderedPixels& pixels);

// Commits one settings change on the thread's store.
void change_settings(const std::function<void(zq_settings::SettingsEdit&)>& change);

// The colour of a pixel (straight RGB from the premultiplied BGRA bytes of
// an opaque picture).
xaml::Color pixel(const render::RenderedPixels& pixels, std::uint32_t x, std::uint32_t y);

// A system colour by its GetSysColor index, opaque.
xaml::Color system_color(int index);

}  // namespace tests
