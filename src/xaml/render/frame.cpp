// The frame of a tree and the walk of each element to its own drawing.

#include "xaml/render/frame.h"

#include <windows.h>
#include <d2d1_1.h>
#include <d2d1effects.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "base/logging.h"
#include "xaml/layout/layout.h"
#include "xaml/render/brushes.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"

namespace render {

namespace {

using detail::fill_rectangle;
using detail::Kind;
using detail::to_d2d;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;
using xaml::Rect;

xaml::Size render_size(const ElementPtr& element) { return Element::layout(element)->render_size; }

// The opacity to draw with: a Double, or an Int32 converted; 1 for any other
// kind of value.
double opacity_of(const ElementPtr& element) {
    return Element::get_value(element, xaml::PropertyIds::get().ui_element_opacity).as_number().value_or(1.0);
}

bool hidden_or_collapsed(const ElementPtr& element) {
    const auto member = Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility)
                            .enum_member(xaml::EnumType::Visibility);
    return member && *member != 0;
}

// Logs a failed end of a frame the first time this kind of failure happens
// on the thread.
void log_frame_failure(Hresult hr) {
    auto& logged = detail::state().logged_frame_failures;
    if (std::find(logged.begin(), logged.end(), hr) != logged.end()) return;
    logged.push_back(hr);
    logging::log(logging::warning, fmt::format("Renderer: a frame could not be drawn ({}); it is not shown",
                                               hresult_text(hr)));
}

HRESULT end_draw(ID2D1DeviceContext* context) {
    const HRESULT hr = context->EndDraw();
    auto& injected = detail::state().injected_end_draw;
    if (!injected) return hr;
    return std::exchange(injected, std::nullopt).value();
}

// The dotted rectangle around the focused element, one logical unit every
// third, in root coordinates.
void draw_focus_rectangle(ID2D1DeviceContext* context, const ElementPtr& root) {
    if (!Element::shows_focus_cues(root)) return;
    const ElementPtr tree = Element::root(root);
    const auto focus = Element::attachment<xaml::FocusState>(tree);
    const ElementPtr focused = focus ? focus->focused_in(tree) : nullptr;
    if (!focused) return;
    const xaml::TypeId type = focused->type_id();
    if (detail::is(type, Kind::TextBox)) return;

    const xaml::Size size = render_size(focused);
    const Matrix m = Element::transform_to_root(focused);
    const xaml::Point a = m.apply({0, 0}), b = m.apply({size.width, size.height});
    double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    double width = std::abs(b.x - a.x), height = std::abs(b.y - a.y);
    const xaml::Value content =
        Element::get_value(focused, xaml::PropertyIds::get().content_control_content);
    if (detail::is(type, Kind::CheckBox) && !content.is_null() && !content.is_unset()) {
        x += 14;
        width = std::max(width - 14, 0.0);
    } else if (detail::is(type, Kind::Image)) {
        x -= 1, y -= 1, width += 2, height += 2;
    } else {
        x += 2, y += 2, width = std::max(width - 4, 0.0), height = std::max(height - 4, 0.0);
    }

    context->SetTransform(D2D1::IdentityMatrix());
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    const auto dots = xaml::Brush::solid({255, GetRValue(text), GetGValue(text), GetBValue(text)});
    const auto brush = create_brush(context, *dots, Rect{0, 0, 1, 1});
    if (!brush) return;
    const double x0 = std::round(x), y0 = std::round(y);
    const double x1 = std::round(x + width) - 1, y1 = std::round(y + height) - 1;
    const auto dot = [&](double px, double py) { fill_rectangle(context, Rect{px, py, 1, 1}, brush.get()); };
    for (double px = x0; px <= x1; px += 3) dot(px, y0), dot(px, y1);
    for (double py = y0; py <= y1; py += 3) dot(x0, py), dot(x1, py);
}

// A filled triangle; nothing when its geometry cannot be made.
void fill_triangle(ID2D1DeviceContext* context, ID2D1Brush* brush, const std::array<D2D1_POINT_2F, 3>& corners) {
    tlx::ComPtr<ID2D1PathGeometry1> path;
    if (FAILED(Renderer::current()->factory->CreatePathGeometry(path.put()))) return;
    tlx::ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(path->Open(sink.put()))) return;
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    sink->BeginFigure(corners[0], D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLines(&corners[1], 2);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return;
    detail::fill_geometry(context, path.get(), brush);
}

// Grey lines 2 wide with an arrow head at each end pointing inwards.
void draw_drop_indicators(ID2D1DeviceContext* context, const ElementPtr& root) {
    const auto indicators = Element::attachment<DropIndicators>(root);
    if (!indicators) return;
    const std::vector<DropIndicators::Segment> segments = indicators->segments.get("the drop indicators");
    if (segments.empty()) return;
    context->SetTransform(D2D1::IdentityMatrix());
    const auto brush = create_brush(context, *xaml::Brush::solid({255, 128, 128, 128}), Rect{0, 0, 1, 1});
    if (!brush) return;
    for (const auto& s : segments) {
        context->DrawLine(to_d2d(xaml::Point{s.x1, s.y1}), to_d2d(xaml::Point{s.x2, s.y2}), brush.get(), 2.0f,
                          nullptr);
        const double length = std::max(std::hypot(s.x2 - s.x1, s.y2 - s.y1), 1e-6);
        const double ux = (s.x2 - s.x1) / length, uy = (s.y2 - s.y1) / length;
        for (const auto& [px, py, sign] : {std::array<double, 3>{s.x1, s.y1, 1.0}, {s.x2, s.y2, -1.0}}) {
            fill_triangle(context, brush.get(),
                          {to_d2d(xaml::Point{px + 5 * sign * ux, py + 5 * sign * uy}),
                           to_d2d(xaml::Point{px - 5 * uy, py + 5 * ux}),
                           to_d2d(xaml::Point{px + 5 * uy, py - 5 * ux})});
        }
    }
}

// An effect made and given the command list as its input; none when it
// cannot be made.
tlx::ComPtr<ID2D1Effect> effect_on(ID2D1DeviceContext* context, const CLSID& id, ID2D1CommandList* input) {
    tlx::ComPtr<ID2D1Effect> effect;
    if (FAILED(context->CreateEffect(id, effect.put())) || !effect) return nullptr;
    effect->SetInput(0, input, TRUE);
    return effect;
}

template <class T>
void set_property(ID2D1Effect* effect, UINT32 index, const T& value) {
    effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The effect's output drawn at the offset; false when it has none.
bool draw_output(ID2D1DeviceContext* context, ID2D1Effect* effect, D2D1_POINT_2F offset,
                 D2D1_INTERPOLATION_MODE interpolation) {
    tlx::ComPtr<ID2D1Image> output;
    effect->GetOutput(output.put());
    if (!output) return false;
    context->DrawImage(output.get(), &offset, nullptr, interpolation, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    return true;
}

void draw_plainly(ID2D1DeviceContext* context, ID2D1CommandList* list) {
    context->DrawImage(list, nullptr, nullptr, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                       D2D1_COMPOSITE_MODE_SOURCE_OVER);
}

}  // namespace

void inject_end_draw_result(Hresult hr) { detail::state().injected_end_draw = hr; }

tlx::ComPtr<ID2D1Bitmap1> create_target_bitmap(std::uint32_t width, std::uint32_t height, double scale,
                                               bool gdi_compatible) {
    const auto renderer = Renderer::current();
    const float dpi = static_cast<float>(scale * 96);
    const D2D1_BITMAP_PROPERTIES1 properties{
        {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
        dpi,
        dpi,
        static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_TARGET |
                                         (gdi_compatible ? D2D1_BITMAP_OPTIONS_GDI_COMPATIBLE : D2D1_BITMAP_OPTIONS_NONE)),
        nullptr};
    tlx::ComPtr<ID2D1Bitmap1> bitmap;
    const HRESULT hr =
        renderer->context->CreateBitmap({std::max(width, 1u), std::max(height, 1u)}, nullptr, 0, &properties,
                                        bitmap.put());
    if (SUCCEEDED(hr) && bitmap) return bitmap;
    if (is_device_loss(hr)) device_lost(hr);
    else check_device();
    return nullptr;
}

bool render_root(ID2D1DeviceContext* context, const ElementPtr& root) {
    context->BeginDraw();
    context->SetTransform(D2D1::IdentityMatrix());
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    const DrawOptions options{layout::dpi_scale(root), 0, false};

    if (detail::is(root->type_id(), Kind::Window)) {
        const xaml::Size size = render_size(root);
        const Rect bounds{0, 0, size.width, size.height};
        const xaml::Value background = Element::get_value(root, xaml::PropertyIds::get().control_background);
        if (const xaml::Brush* brush = background.as_brush())
            if (const auto made = create_brush(context, *brush, bounds)) fill_rectangle(context, bounds, made.get());
    }
    render_children(context, root, Matrix{}, options);
    draw_focus_rectangle(context, root);
    draw_drop_indicators(context, root);

    const HRESULT hr = end_draw(context);
    if (SUCCEEDED(hr)) return true;
    if (is_device_loss(hr)) device_lost(hr);
    else log_frame_failure(hr);
    return false;
}

void render_children(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& parent,
                     const DrawOptions& options) {
    if (hidden_or_collapsed(element)) return;
    const double opacity = opacity_of(element);
    if (opacity <= 0) return;
    const Matrix world = render_transform(element) * parent;

    const xaml::Value mask = Element::get_value(element, xaml::PropertyIds::get().ui_element_opacity_mask);
    if (const xaml::Brush* brush = mask.as_brush()) {
        context->SetTransform(to_d2d(world));
        const xaml::Size size = render_size(element);
        if (auto made = create_brush(context, *brush, Rect{0, 0, size.width, size.height})) {
            detail::push_layer(context, {-1e6f, -1e6f, 1e6f, 1e6f}, 1.0f, made.get(), D2D1_LAYER_OPTIONS1_NONE);
            made.reset();
            render_child(context, element, world, opacity, options);
            context->PopLayer();
            return;
        }
    }
    render_child(context, element, world, opacity, options);
}

void render_child(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& world, double opacity,
                  const DrawOptions& parent_options) {
    const auto& ids = xaml::PropertyIds::get();
    const auto edge = Element::get_value(element, ids.render_options_edge_mode).enum_member(xaml::EnumType::EdgeMode);
    const auto hint =
        Element::get_value(element, ids.render_options_clear_type_hint).enum_member(xaml::EnumType::ClearTypeHint);
    const bool cleartype_here = hint && *hint == 1;
    const DrawOptions options{parent_options.scale,
                              static_cast<std::uint8_t>(edge && *edge == 1 ? 1 : parent_options.antialias),
                              parent_options.cleartype || cleartype_here};
    const bool layer = !parent_options.cleartype && cleartype_here;
    if (layer) {
        context->SetTransform(to_d2d(world));
        const xaml::Size size = render_size(element);
        detail::push_layer(context, to_d2d(Rect{0, 0, size.width, size.height}), 1.0f, nullptr,
                           static_cast<D2D1_LAYER_OPTIONS1>(D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND |
                                                            D2D1_LAYER_OPTIONS1_IGNORE_ALPHA));
    }
    const xaml::Value effect = Element::get_value(element, ids.ui_element_effect);
    const xaml::Effect* e = effect.as_effect();
    if (!e || !render_with_effect(context, element, world, opacity, options, *e))
        draw_element(context, element, world, opacity, options);
    if (layer) context->PopLayer();
}

bool render_with_effect(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& world, double opacity,
                        const DrawOptions& options, const xaml::Effect& effect) {
    tlx::ComPtr<ID2D1Image> target;
    context->GetTarget(target.put());
    if (!target) return false;
    tlx::ComPtr<ID2D1CommandList> list;
    if (FAILED(context->CreateCommandList(list.put())) || !list) return false;
    ++detail::state().counters.command_lists;

    context->SetTarget(list.get());
    draw_element(context, element, world, opacity, options);
    // The list is closed once it is no longer the target. A recording that
    // does not close cannot be drawn: the element is drawn plainly instead
    // of vanishing.
    context->SetTarget(target.get());
    context->SetTransform(D2D1::IdentityMatrix());
    if (FAILED(list->Close())) return false;

    if (const auto* shadow = std::get_if<xaml::DropShadowEffect>(&effect.data)) {
        const auto made = effect_on(context, CLSID_D2D1Shadow, list.get());
        if (!made) return false;
        set_property(made.get(), D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, static_cast<float>(shadow->blur_radius / 3));
        const D2D1_VECTOR_4F colour{shadow->color.r / 255.0f, shadow->color.g / 255.0f, shadow->color.b / 255.0f,
                                    static_cast<float>(shadow->color.a / 255.0 * shadow->opacity)};
        set_property(made.get(), D2D1_SHADOW_PROP_COLOR, colour);
        const double angle = shadow->direction * radians_per_degree;
        const D2D1_POINT_2F offset{static_cast<float>(std::cos(angle) * shadow->shadow_depth),
                                   static_cast<float>(-std::sin(angle) * shadow->shadow_depth)};
        draw_output(context, made.get(), offset, D2D1_INTERPOLATION_MODE_LINEAR);
        draw_plainly(context, list.get());
    } else if (const auto* blur = std::get_if<xaml::BlurEffect>(&effect.data)) {
        const auto made = effect_on(context, CLSID_D2D1GaussianBlur, list.get());
        if (!made) return false;
        set_property(made.get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, static_cast<float>(blur->radius / 3));
        draw_output(context, made.get(), {0, 0}, D2D1_INTERPOLATION_MODE_LINEAR);
    } else if (std::get<xaml::NamedEffect>(effect.data).name == "Invert") {
        const auto made = effect_on(context, CLSID_D2D1ColorMatrix, list.get());
        const D2D1_MATRIX_5X4_F invert{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 1, 1, 0};
        if (made) set_property(made.get(), D2D1_COLORMATRIX_PROP_COLOR_MATRIX, invert);
        if (!made || !draw_output(context, made.get(), {0, 0}, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR))
            draw_plainly(context, list.get());
    } else {
        draw_plainly(context, list.get());
    }
    return true;
}

}  // namespace render
