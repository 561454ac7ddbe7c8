#pragma once
// The taskbar-sized tree the engine's benchmarks share: a dock panel with a
// tray of 12 icons on the right and 60 task buttons filling the rest, each
// a bordered grid of an image-sized box and a title (a TextBlock of a fixed
// text size, "Task 1" to "Task 60"). With `themed`
// the buttons look as themes draw them: rounded corners, a vertical
// gradient background and a solid border.

#include <memory>
#include <string>

#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"
#include "xaml_names.h"

namespace bench {

inline void set(const xaml::ElementPtr& e, const char* owner, const char* name, xaml::Value value) {
    xaml::Element::set_value(e, prop(owner, name), xaml::layer::local, std::move(value));
}

inline xaml::ElementPtr add(const xaml::ElementPtr& parent, const char* type_name) {
    xaml::ElementPtr e = xaml::Element::create(type(type_name));
    xaml::Element::add_child(parent, e);
    return e;
}

inline xaml::ElementPtr add_box(const xaml::ElementPtr& parent, double width, double height) {
    xaml::ElementPtr box = add(parent, "Border");
    set(box, "FrameworkElement", "Width", xaml::Value::number(width));
    set(box, "FrameworkElement", "Height", xaml::Value::number(height));
    return box;
}

struct Taskbar {
    xaml::ElementPtr root;
    xaml::ElementPtr first_button;
    xaml::ElementPtr first_title;
    xaml::ElementList buttons;
    int elements = 0;
};

// What a themed button is painted with.
inline void theme_button(const xaml::ElementPtr& button) {
    xaml::LinearGradientBrush face;
    face.start = {0, 0};
    face.end = {0, 1};
    face.stops = {{0, {255, 0xF0, 0xF4, 0xFA}}, {0.5, {255, 0xC8, 0xD4, 0xE8}}, {1, {255, 0x98, 0xA8, 0xC8}}};
    auto background = std::make_shared<xaml::Brush>();
    background->data = face;
    set(button, "Border", "Background", xaml::Value::brush(std::move(background)));
    set(button, "Border", "BorderBrush", xaml::Value::brush(xaml::Brush::solid({255, 0x40, 0x50, 0x70})));
    set(button, "Border", "CornerRadius", xaml::Value::corner_radius({3, 3, 3, 3}));
}

inline Taskbar taskbar(bool themed = false) {
    Taskbar bar;
    bar.root = xaml::Element::create(type("DockPanel"));
    bar.elements = 1;
    const xaml::ElementPtr tray = add(bar.root, "StackPanel");
    set(tray, "StackPanel", "Orientation", xaml::Value::enumeration(xaml::EnumType::Orientation, 0));
    set(tray, "DockPanel", "Dock", xaml::Value::enumeration(xaml::EnumType::Dock, 2));
    for (int i = 0; i < 12; ++i) {
        const xaml::ElementPtr icon = add_box(tray, 16, 16);
        set(icon, "FrameworkElement", "Margin", xaml::Value::thickness({2, 2, 2, 2}));
    }
    const xaml::ElementPtr tasks = add(bar.root, "WrapPanel");
    bar.elements += 1 + 12 + 1;
    for (int i = 0; i < 60; ++i) {
        const xaml::ElementPtr button = add_box(tasks, 150, 28);
        set(button, "Border", "BorderThickness", xaml::Value::thickness({1, 1, 1, 1}));
        set(button, "Border", "Padding", xaml::Value::thickness({3, 3, 3, 3}));
        if (themed) theme_button(button);
        const xaml::ElementPtr grid = add(button, "Grid");
        add_box(grid, 16, 16);
        const xaml::ElementPtr title = add(grid, "TextBlock");
        set(title, "FrameworkElement", "Width", xaml::Value::number(100));
        set(title, "FrameworkElement", "Height", xaml::Value::number(14));
        set(title, "FrameworkElement", "Margin", xaml::Value::thickness({20, 0, 0, 0}));
        set(title, "TextBlock", "Text", xaml::Value::string("Task " + std::to_string(i + 1)));
        if (!bar.first_button) {
            bar.first_button = button;
            bar.first_title = title;
        }
        bar.buttons.push_back(button);
        bar.elements += 4;
    }
    return bar;
}

}  // namespace bench
