// The frame of a tree and the walk of each element to its own drawing.

#include "xaml/render/frame.h"

#include <windows.h>
#include <d2d1_1.h>
#include <d2d1effects.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "base/logging.h"
#include "xaml/layout/layout.h"
#include "xaml/render/brushes.h"
#include "xaml/render/hooks.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"

namespace render {

namespace {

using detail::Area;
using detail::common;
using detail::fill_rectangle;
using detail::hidden_or_collapsed;
using detail::Kind;
using detail::mapped_box;
using detail::opacity_of;
using detail::overlap;
using detail::to_d2d;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;
using xaml::Rect;

xaml::Size render_size(const ElementPtr& element) { return Element::layout(element)->render_size; }

// The context's target bitmap in its logical units; everywhere for a target
// of another kind.
Area target_area(ID2D1DeviceContext* context) {
    tlx::ComPtr<ID2D1Image> target;
    context->GetTarget(target.put());
    tlx::ComPtr<ID2D1Bitmap> bitmap;
    if (!target || FAILED(target->QueryInterface(__uuidof(ID2D1Bitmap), bitmap.put_void())) || !bitmap) return {};
    const D2D1_SIZE_F size = bitmap->GetSize();
    return {0, 0, size.width, size.height};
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

// Calls `dot` at from, from + 3, ... up to `to`, but only where a unit dot
// touches [low, high): at most (high - low) / 3 + 1 times however far apart
// the ends lie, and however large they are (where adding 3 no longer
// changes a number, the count still ends the loop).
template <class Dot>
void dots_between(double from, double to, double low, double high, Dot dot) {
    if (!(from <= to) || !(low < high) || !std::isfinite(high - low)) return;
    double first = from;
    if (first <= low - 1) first = from + 3 * std::floor((low - 1 - from) / 3 + 1);
    const double count = std::min(std::floor((to - first) / 3) + 1, std::ceil((high - first) / 3));
    if (!(count >= 1)) return;
    const auto n = static_cast<std::uint64_t>(std::min(count, std::floor((high - low) / 3) + 1));
    for (std::uint64_t i = 0; i < n; ++i) dot(first + 3 * static_cast<double>(i));
}

// The corners of the dotted rectangle around the focused element, in root
// coordinates: its dots run from (x0, y0) to (x1, y1), one logical unit
// each. None when no rectangle is shown.
struct FocusDots {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::optional<FocusDots> focus_dots(const ElementPtr& root) {
    if (!Element::shows_focus_cues(root)) return std::nullopt;
    const ElementPtr tree = Element::root(root);
    const auto focus = Element::attachment<xaml::FocusState>(tree);
    const ElementPtr focused = focus ? focus->focused_in(tree) : nullptr;
    if (!focused) return std::nullopt;
    const xaml::TypeId type = focused->type_id();
    if (detail::is(type, Kind::TextBox)) return std::nullopt;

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
    return FocusDots{std::round(x), std::round(y), std::round(x + width) - 1, std::round(y + height) - 1};
}

// The dotted rectangle around the focused element, one logical unit every
// third, in root coordinates; only its dots inside the target's area are
// drawn.
void draw_focus_rectangle(ID2D1DeviceContext* context, const ElementPtr& root, const Area& target) {
    const auto corners = focus_dots(root);
    if (!corners) return;
    context->SetTransform(D2D1::IdentityMatrix());
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    const auto dots = xaml::Brush::solid({255, GetRValue(text), GetGValue(text), GetBValue(text)});
    const auto brush = create_brush(context, *dots, Rect{0, 0, 1, 1});
    if (!brush) return;
    const auto [x0, y0, x1, y1] = *corners;
    const auto dot = [&](double px, double py) { fill_rectangle(context, Rect{px, py, 1, 1}, brush.get()); };
    const auto within = [](double p, double low, double high) { return p > low - 1 && p < high; };
    for (const double row : {y0, y1})
        if (within(row, target.top, target.bottom))
            dots_between(x0, x1, target.left, target.right, [&](double px) { dot(px, row); });
    for (const double column : {x0, x1})
        if (within(column, target.left, target.right))
            dots_between(y0, y1, target.top, target.bottom, [&](double py) { dot(column, py); });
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

// Shows the recorded command list through the effect; false when the caller
// must draw the element plainly (the effect could not be made and nothing
// was drawn).
bool show_through_effect(ID2D1DeviceContext* context, ID2D1CommandList* list, const xaml::Effect& effect) {
    if (const auto* shadow = std::get_if<xaml::DropShadowEffect>(&effect.data)) {
        const auto made = effect_on(context, CLSID_D2D1Shadow, list);
        if (!made) return false;
        set_property(made.get(), D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, static_cast<float>(shadow->blur_radius / 3));
        const D2D1_VECTOR_4F colour{shadow->color.r / 255.0f, shadow->color.g / 255.0f, shadow->color.b / 255.0f,
                                    static_cast<float>(shadow->color.a / 255.0 * shadow->opacity)};
        set_property(made.get(), D2D1_SHADOW_PROP_COLOR, colour);
        const double angle = shadow->direction * radians_per_degree;
        const D2D1_POINT_2F offset{static_cast<float>(std::cos(angle) * shadow->shadow_depth),
                                   static_cast<float>(-std::sin(angle) * shadow->shadow_depth)};
        draw_output(context, made.get(), offset, D2D1_INTERPOLATION_MODE_LINEAR);
        draw_plainly(context, list);
    } else if (const auto* blur = std::get_if<xaml::BlurEffect>(&effect.data)) {
        const auto made = effect_on(context, CLSID_D2D1GaussianBlur, list);
        if (!made) return false;
        set_property(made.get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, static_cast<float>(blur->radius / 3));
        draw_output(context, made.get(), {0, 0}, D2D1_INTERPOLATION_MODE_LINEAR);
    } else if (std::get<xaml::NamedEffect>(effect.data).name == "Invert") {
        const auto made = effect_on(context, CLSID_D2D1ColorMatrix, list);
        const D2D1_MATRIX_5X4_F invert{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 1, 1, 0};
        if (made) set_property(made.get(), D2D1_COLORMATRIX_PROP_COLOR_MATRIX, invert);
        if (!made || !draw_output(context, made.get(), {0, 0}, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR))
            draw_plainly(context, list);
    } else {
        draw_plainly(context, list);
    }
    return true;
}

// The walk of a subtree, with a stack of its own instead of one call per
// level, so that a tree of any depth is drawn. Each element takes the steps
// below in order; what an element sets up on the context (layers, clips, a
// command list for an effect, a mirror marked as being drawn) is undone by
// a task pushed under its children, so it is undone after them.
class Walk {
public:
    // With `prune`, a subtree whose recorded paint box (`LayoutState::painted`,
    // up to date for every element of the tree) lies wholly outside what can
    // show is not visited at all.
    Walk(ID2D1DeviceContext* context, bool prune) : context_(context), prune_(prune) {}

    void run(const ElementPtr& element, const Matrix& parent, const DrawOptions& options, const Area& visible) {
        tasks_.push_back(Visit{element, parent, options, visible});
        while (!tasks_.empty()) {
            Task task = std::move(tasks_.back());
            tasks_.pop_back();
            std::visit([this](auto& t) { step(t); }, task);
        }
    }

private:
    // Visibility, opacity, the world matrix, an OpacityMask.
    struct Visit {
        ElementPtr element;
        Matrix parent;
        DrawOptions options;
        Area visible;  // what clips and the target leave of it
    };
    // EdgeMode, ClearTypeHint, an Effect.
    struct Child {
        ElementPtr element;
        Matrix world;
        double opacity;
        DrawOptions parent_options;
        Area visible;
    };
    // The opacity layer, the clip, the own drawing, the children.
    struct Draw {
        ElementPtr element;
        Matrix world;
        double opacity;
        DrawOptions options;
        Area visible;
    };
    struct Restore {
        Matrix world;
        bool clipped;
        bool layer;
    };
    struct PopLayer {};
    // The end of recording an element for its effect.
    struct EndEffect {
        Draw plain;  // what to draw instead when the effect cannot show it
        tlx::ComPtr<ID2D1Image> target;
        tlx::ComPtr<ID2D1CommandList> list;
        std::shared_ptr<const xaml::Effect> effect;
    };
    struct EndMirror {};
    using Task = std::variant<Visit, Child, Draw, Restore, PopLayer, EndEffect, EndMirror>;

    void step(Visit& v) {
        // Boxes are those of the element's own window: a mirror's source is
        // drawn elsewhere as well. Inside an effect everything is drawn.
        if (prune_ && mirror_sources_.empty() && std::isfinite(v.visible.left) &&
            !overlap(detail::area_of(Element::layout(v.element)->painted), v.visible)) {
            ++detail::state().counters.culled;
            return;
        }
        if (hidden_or_collapsed(v.element)) return;
        const double opacity = opacity_of(v.element);
        if (opacity <= 0) return;
        const Matrix world = render_transform(v.element) * v.parent;

        const xaml::Value mask = Element::get_value(v.element, xaml::PropertyIds::get().ui_element_opacity_mask);
        if (const xaml::Brush* brush = mask.as_brush()) {
            context_->SetTransform(to_d2d(world));
            const xaml::Size size = render_size(v.element);
            if (auto made = create_brush(context_, *brush, Rect{0, 0, size.width, size.height})) {
                detail::push_layer(context_, {-1e6f, -1e6f, 1e6f, 1e6f}, 1.0f, made.get(), D2D1_LAYER_OPTIONS1_NONE);
                tasks_.push_back(PopLayer{});
            }
        }
        tasks_.push_back(Child{std::move(v.element), world, opacity, v.options, v.visible});
    }

    void step(Child& c) {
        const auto& ids = xaml::PropertyIds::get();
        const auto edge = Element::get_value(c.element, ids.render_options_edge_mode).enum_member(xaml::EnumType::EdgeMode);
        const auto hint = Element::get_value(c.element, ids.render_options_clear_type_hint)
                              .enum_member(xaml::EnumType::ClearTypeHint);
        const bool cleartype_here = hint && *hint == 1;
        const DrawOptions options{c.parent_options.scale,
                                  static_cast<std::uint8_t>(edge && *edge == 1 ? 1 : c.parent_options.antialias),
                                  c.parent_options.cleartype || cleartype_here};
        if (!c.parent_options.cleartype && cleartype_here) {
            context_->SetTransform(to_d2d(c.world));
            const xaml::Size size = render_size(c.element);
            detail::push_layer(context_, to_d2d(Rect{0, 0, size.width, size.height}), 1.0f, nullptr,
                               static_cast<D2D1_LAYER_OPTIONS1>(D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND |
                                                                D2D1_LAYER_OPTIONS1_IGNORE_ALPHA));
            tasks_.push_back(PopLayer{});
        }
        Draw draw{std::move(c.element), c.world, c.opacity, options, c.visible};
        const auto effect = Element::get_value(draw.element, ids.ui_element_effect).shared_effect();
        if (effect && !draws_inverted(draw.element, *effect)) {
            tlx::ComPtr<ID2D1Image> target;
            context_->GetTarget(target.put());
            tlx::ComPtr<ID2D1CommandList> list;
            if (target && SUCCEEDED(context_->CreateCommandList(list.put())) && list) {
                ++detail::state().counters.command_lists;
                context_->SetTarget(list.get());
                // An effect may move what it shows (a shadow, a blur): nothing
                // recorded for it is left out.
                Draw recorded{draw.element, draw.world, draw.opacity, draw.options, Area{}};
                tasks_.push_back(EndEffect{std::move(draw), std::move(target), std::move(list), effect});
                tasks_.push_back(std::move(recorded));
                return;
            }
        }
        tasks_.push_back(std::move(draw));
    }

    void step(Draw& d) {
        xaml::Size size;
        std::optional<Rect> clip;
        {
            const auto state = Element::layout(d.element);
            size = state->render_size;
            // A mirror shows its source whole: the slot its parent gave the
            // source (its layout clip) belongs to the source's own window.
            if (mirror_sources_.empty() || mirror_sources_.back() != d.element.get()) clip = state->layout_clip;
        }
        if (Element::get_value(d.element, xaml::PropertyIds::get().ui_element_clip_to_bounds).is_true())
            clip = Rect{0, 0, size.width, size.height};
        Area visible = d.visible;
        if (clip) {
            visible = common(visible, mapped_box(d.world, *clip));
            if (!overlap(visible, d.visible)) {
                ++detail::state().counters.culled;
                return;  // nothing of it or its children could show
            }
        }

        context_->SetTransform(to_d2d(d.world));
        context_->SetAntialiasMode(static_cast<D2D1_ANTIALIAS_MODE>(d.options.antialias));
        const bool layer = d.opacity < 1.0;
        if (layer)
            detail::push_layer(context_, {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}, static_cast<float>(d.opacity), nullptr,
                               D2D1_LAYER_OPTIONS1_NONE);
        if (clip) push_clip(mapped_box(d.world, *clip), d.world);
        tasks_.push_back(Restore{d.world, clip.has_value(), layer});

        const xaml::ElementList children = children_in_render_order(d.element);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            tasks_.push_back(Visit{*it, d.world, d.options, visible});

        if (detail::is(d.element->type_id(), Kind::VisualMirror)) {
            mirror(d.element, d.world, d.options, visible);
        } else {
            const auto extent = own_extent(d.element, size.width, size.height);
            if (!extent || overlap(mapped_box(d.world, *extent), visible)) {
                ++detail::state().counters.drawn;
                draw_own(context_, d.element, d.world, size.width, size.height, d.options);
            }
            else if (extent->width > 0 && extent->height > 0)
                ++detail::state().counters.culled;
        }
    }

    // Pushes a clip as what Direct2D makes of a rectangle under the
    // element's matrix, the bounds of the transformed rectangle, given in
    // the target's coordinates under the identity. Wine's Direct2D scales a
    // pushed clip by the target's DPI but adds the matrix's offset unscaled,
    // so that with the matrix set every clip lands off its place at any
    // scale but 1.
    void push_clip(const Area& box, const Matrix& world) {
        context_->SetTransform(D2D1::IdentityMatrix());
        context_->PushAxisAlignedClip(D2D1::RectF(static_cast<float>(box.left), static_cast<float>(box.top),
                                                  static_cast<float>(box.right), static_cast<float>(box.bottom)),
                                      D2D1_ANTIALIAS_MODE_ALIASED);
        context_->SetTransform(to_d2d(world));
    }

    void step(Restore& e) {
        if (e.clipped) {
            context_->SetTransform(to_d2d(e.world));
            context_->PopAxisAlignedClip();
        }
        if (e.layer) context_->PopLayer();
    }

    void step(PopLayer&) { context_->PopLayer(); }

    void step(EndEffect& e) {
        // The list is closed once it is no longer the target. A recording that
        // does not close cannot be drawn: the element is drawn plainly instead
        // of vanishing.
        context_->SetTarget(e.target.get());
        context_->SetTransform(D2D1::IdentityMatrix());
        if (FAILED(e.list->Close()) || !show_through_effect(context_, e.list.get(), *e.effect))
            tasks_.push_back(std::move(e.plain));
    }

    void step(EndMirror&) {
        detail::state().mirrors_drawing.pop_back();
        mirror_sources_.pop_back();
    }

    // The source's picture at the mirror's origin, the linear part of the
    // source's own transform kept; drawn before the mirror's own children.
    // A mirror met again while it is being drawn (its source contains it, or
    // two mirrors show each other) draws nothing the second time.
    void mirror(const ElementPtr& element, const Matrix& m, const DrawOptions& options, const Area& visible) {
        const auto link = Element::attachment<MirrorSource>(element);
        if (!link) return;
        const ElementPtr source = link->source.get("the mirror's source").lock();
        if (!source) return;
        auto& drawing = detail::state().mirrors_drawing;
        if (std::find(drawing.begin(), drawing.end(), element.get()) != drawing.end()) return;
        drawing.push_back(element.get());
        mirror_sources_.push_back(source.get());
        const Matrix local = render_transform(source);
        Matrix parent = m;
        parent.dx = m.dx - (local.dx * m.m11 + local.dy * m.m21);
        parent.dy = m.dy - (local.dx * m.m12 + local.dy * m.m22);
        tasks_.push_back(EndMirror{});
        tasks_.push_back(Visit{source, parent, options, visible});
    }

    ID2D1DeviceContext* context_;
    bool prune_;
    std::vector<Task> tasks_;
    // The sources of the mirrors being drawn, innermost last.
    std::vector<const xaml::Element*> mirror_sources_;
};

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

std::uint64_t drawing_frame() { return detail::state().frame; }

namespace {

// Marks the frame being drawn while it lives; its end runs the frame-end
// listeners.
class FrameMark {
public:
    FrameMark() { detail::state().frame = ++detail::state().frames; }
    ~FrameMark() {
        detail::state().frame = 0;
        for (const auto listener : hooks().frame_end_listeners) listener();
    }
    FrameMark(const FrameMark&) = delete;
    FrameMark& operator=(const FrameMark&) = delete;
};

}  // namespace

namespace {

// The frame within one part of the target: transparent clear, a Window
// root's Background, the tree, the focus rectangle and the drop indicators.
void draw_within(ID2D1DeviceContext* context, const ElementPtr& root, const Area& area, bool prune) {
    context->SetTransform(D2D1::IdentityMatrix());
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    const DrawOptions options{layout::dpi_scale(root), 0, false};

    if (detail::is(root->type_id(), Kind::Window)) {
        const xaml::Size size = render_size(root);
        const Rect bounds{0, 0, size.width, size.height};
        const xaml::Value background = Element::get_value(root, xaml::PropertyIds::get().control_background);
        if (const xaml::Brush* brush = background.as_brush())
            if (const auto made = create_brush(context, *brush, bounds)) {
                // A root moved by its RenderTransform takes its background along.
                context->SetTransform(to_d2d(render_transform(root)));
                fill_rectangle(context, bounds, made.get());
                context->SetTransform(D2D1::IdentityMatrix());
            }
    }
    Walk(context, prune).run(root, Matrix{}, options, area);
    draw_focus_rectangle(context, root, area);
    draw_drop_indicators(context, root);
}

}  // namespace

bool render_root(ID2D1DeviceContext* context, const ElementPtr& root, std::span<const Rect> areas) {
    const FrameMark frame;
    context->BeginDraw();
    const Area target = target_area(context);
    if (areas.empty()) draw_within(context, root, target, false);
    for (const Rect& r : areas) {
        const Area area = common(target, Area{r.x, r.y, r.x + r.width, r.y + r.height});
        if (area.empty()) continue;
        // The clip keeps every step, the clear included, to the area.
        context->SetTransform(D2D1::IdentityMatrix());
        context->PushAxisAlignedClip(D2D1::RectF(static_cast<float>(area.left), static_cast<float>(area.top),
                                                 static_cast<float>(area.right), static_cast<float>(area.bottom)),
                                     D2D1_ANTIALIAS_MODE_ALIASED);
        draw_within(context, root, area, true);
        context->SetTransform(D2D1::IdentityMatrix());
        context->PopAxisAlignedClip();
    }

    const HRESULT hr = end_draw(context);
    if (SUCCEEDED(hr)) return true;
    if (is_device_loss(hr)) device_lost(hr);
    else log_frame_failure(hr);
    return false;
}

std::optional<Rect> focus_rectangle_box(const ElementPtr& root) {
    const auto corners = focus_dots(root);
    if (!corners || !(corners->x0 <= corners->x1) || !(corners->y0 <= corners->y1)) return std::nullopt;
    return Rect{corners->x0, corners->y0, corners->x1 - corners->x0 + 1, corners->y1 - corners->y0 + 1};
}

void render_children(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& parent,
                     const DrawOptions& options) {
    Walk(context, false).run(element, parent, options, Area{});
}

}  // namespace render
