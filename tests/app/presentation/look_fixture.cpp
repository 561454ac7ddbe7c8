/*
 * Sets up the program's look for a test and tears it down again. The constructor puts in a fresh
 * application dictionary and commits the theme setting, then loads the language and theme while
 * capturing the log. build_bar and build apply markup to roots that adopt records, and the
 * destructor disconnects those roots before it drops the dictionary and restores the saved
 * application dictionary. The free helpers look properties up by name, measure boxes, read 4-byte
 * pixels and commit settings edits.
 */
#include "look_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "base/paths.h"
#include "support/log_capture.h"
#include "xaml/layout/layout.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/types.h"

namespace tests {

void RecordingConnector::connect(const xaml::ElementPtr& element, std::string_view event, std::string_view handler) {
    const xaml::SharedText name = xaml::Element::name(element);
    // An unnamed element is recorded with an empty name, so tests expect "" for it.
    connections.push_back({name ? std::string(*name) : std::string(), std::string(event), std::string(handler)});
}

LookFixture::LookFixture(std::string theme) {
    app_types::register_all();
    // Kept so the destructor can put back whatever application dictionary the thread had before.
    saved_application_ = resources::application_resources();
    const xaml::DictionaryPtr application = xaml::ResourceDictionary::create();
    tree::set_application_resources(application);
    // Start-up's own value: the menus' text rendering follows a setting.
    if (auto converter = converters::create("Tallowin.Converters.BoolToTextRenderingModeConverter"))
        xaml::ResourceDictionary::insert(application, xaml::ResourceKey::from_name("menuTextRenderingModeConverter"),
                                         std::move(*converter));
    // The theme is committed before the dictionary is created, so loading runs with the chosen
    // theme already in the settings.
    zq_settings::SettingsEdit edit;
    edit.set_theme(std::move(theme));
    zq_settings::update(std::move(edit));

    // The capture starts only here, so dictionary_log_ holds just what create, load_language and
    // apply_theme logged.
    LogCapture log;
    dictionary_ = dictionary::Dictionary::create(application);
    dictionary_->load_language();
    dictionary_->apply_theme();
    dictionary_log_ = log.take();
}

LookFixture::~LookFixture() {
    // Roots are disconnected newest first, while the dictionary and application resources still
    // exist, so their bindings can detach before those sources go.
    for (auto root = roots_.rbegin(); root != roots_.rend(); ++root) xaml::Element::disconnect_subtree(*root);
    roots_.clear();
    dictionary_.reset();
    tree::set_application_resources(saved_application_);
}

Bar LookFixture::build_bar(Edge edge, bool locked, std::int32_t rows) {
    Bar bar;
    // Edge lists its members in AppBarEdge's order, so one number serves the setting and the
    // property; for example, Bottom is 3 in both.
    const auto member = static_cast<std::uint8_t>(edge);
    // The settings the bar's properties come from, which converters read too.
    change_settings([&](zq_settings::SettingsEdit& edit) {
        edit.set_edge(static_cast<zq_settings::AppBarEdge>(member));
        edit.set_lock_taskbar(locked);
        edit.set_row_count(rows);
    });
    bar.root = adopt(xaml::Element::create(*types::find_type("Tallowin.Taskbar")));
    // Orientation member 1 is used for the left and right edges, and 0 for top and bottom.
    const bool vertical = edge == Edge::Left || edge == Edge::Right;
    xaml::Element::set_property_by_name(bar.root, "AppBarEdge",
                                        xaml::Value::enumeration(xaml::EnumType::AppBarEdge, member));
    xaml::Element::set_property_by_name(bar.root, "Orientation",
                                        xaml::Value::enumeration(xaml::EnumType::Orientation, vertical ? 1 : 0));
    xaml::Element::set_property_by_name(bar.root, "IsLocked", xaml::Value::boolean(locked));
    xaml::Element::set_property_by_name(bar.root, "Rows", xaml::Value::int32(rows));
    // Drains earlier reports so bar.diagnostics holds only what applying the view reported.
    apply::take_diagnostics();
    bar.connector = std::make_shared<RecordingConnector>();
    xaml::Element::apply_markup(bar.root, app_types::load_view("Taskbar.xaml"), bar.connector);
    bar.diagnostics = apply::take_diagnostics();
    return bar;
}

const xaml::ElementPtr& LookFixture::adopt(const xaml::ElementPtr& root) {
    roots_.push_back(root);
    // The reference points into roots_, which a later adopt may reallocate; build_bar and build
    // copy it at once.
    return roots_.back();
}

xaml::ElementPtr LookFixture::build(std::string_view markup) {
    const auto parsed = node::parse_xaml(markup);
    EXPECT_TRUE(parsed);
    // A parse failure has already failed the test through EXPECT_TRUE; null is returned so callers
    // can stop.
    if (!parsed) return nullptr;
    for (const xaml::Diagnostic& d : parsed->diagnostics) ADD_FAILURE() << d.display();
    const xaml::ElementPtr root = adopt(xaml::Element::create(parsed->root->type));
    xaml::Element::apply_markup(root, parsed->root, nullptr);
    // Diagnostics fail the test, but the root is still returned so the test can go on.
    for (const xaml::Diagnostic& d : apply::take_diagnostics()) ADD_FAILURE() << d.display();
    return root;
}

std::optional<render::RenderedPixels> LookFixture::draw(const xaml::ElementPtr& root, double width, double height,
                                                        double scale) {
    return render::render_to_pixels(root, width, height, scale);
}

void LookFixture::keep_picture(const render::RenderedPixels& pixels, const std::string& name) {
    const char* folder = std::getenv("TALLOWIX_LOOK_DIR");
    // Nothing is written when the variable is unset or empty, and a failed save is ignored.
    if (folder && *folder) (void)render::save_png(pixels, paths::join(folder, name + ".png"));
}

std::optional<xaml::Value> LookFixture::application_resource(std::string_view key) {
    return resources::find_application_resource(xaml::ResourceKey::from_name(key));
}

namespace {

xaml::PropertyId property_named(const xaml::ElementPtr& element, std::string_view name) {
    std::optional<xaml::TypeId> owner = element->type_id();
    // "DockPanel.Dock" looks up "Dock" on the type DockPanel; a name without a dot uses the
    // element's own type.
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        owner = types::find_type(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    const std::optional<xaml::Member> member = owner ? types::find_member(*owner, name) : std::nullopt;
    if (!member || !member->is_property()) {
        ADD_FAILURE() << "no property " << name;
        // After recording the failure, the helper returns property 0 so the caller can carry on.
        return 0;
    }
    return member->property;
}

}  // namespace

xaml::Value value_of(const xaml::ElementPtr& element, std::string_view name) {
    return xaml::Element::get_value(element, property_named(element, name));
}

void set_current(const xaml::ElementPtr& element, std::string_view name, xaml::Value value) {
    xaml::Element::set_current_value(element, property_named(element, name), std::move(value));
}

xaml::ElementPtr named(const xaml::ElementPtr& root, std::string_view name) {
    xaml::ElementPtr found = xaml::Element::lookup_name(root, name);
    if (!found) ADD_FAILURE() << "no element named " << name;
    return found;
}

RootBox box_in_root(const xaml::ElementPtr& element) {
    const xaml::Matrix to_root = xaml::Element::transform_to_root(element);
    const xaml::Size size = xaml::Element::layout(element)->render_size;
    // The corners come from mapping (0,0) and the render size through the element's transform to
    // the root.
    return {to_root.apply({0, 0}), to_root.apply({size.width, size.height})};
}

void expect_within(const RootBox& box, const render::RenderedPixels& pixels) {
    EXPECT_GE(box.top_left.x, 0);
    EXPECT_GE(box.top_left.y, 0);
    EXPECT_LE(box.bottom_right.x, pixels.width);
    EXPECT_LE(box.bottom_right.y, pixels.height);
}

void change_settings(const std::function<void(zq_settings::SettingsEdit&)>& change) {
    zq_settings::SettingsEdit edit;
    change(edit);
    zq_settings::update(std::move(edit));
}

xaml::Color pixel(const render::RenderedPixels& pixels, std::uint32_t x, std::uint32_t y) {
    // Rows are width pixels of 4 bytes each; for example, at width 10, pixel (2,1) starts at
    // (1·10+2)·4 = 48.
    const std::size_t at = (static_cast<std::size_t>(y) * pixels.width + x) * 4;
    // The bytes are stored as B,G,R,A and are not divided by alpha, so the colour is straight only
    // when the picture is opaque.
    return xaml::Color{pixels.bytes[at + 3], pixels.bytes[at + 2], pixels.bytes[at + 1], pixels.bytes[at]};
}

xaml::Color system_color(int index) {
    const COLORREF rgb = GetSysColor(index);
    // GetSysColor carries no alpha, so the colour is made fully opaque.
    return xaml::Color{255, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

}  // namespace tests
