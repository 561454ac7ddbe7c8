/*
 * Declares the X-macro table of well-known properties and the PropertyIds struct that holds one id
 * per row. TALLOWIX_WELL_KNOWN_PROPERTIES calls the macro passed as X once per row with the field
 * name, the owner type name and the property name. This header expands it into the fields, and the
 * source expands it into a pair array and a field-pointer array in the same order. Because all
 * three expansions follow the one table, the pair at index i resolves to the field at index i. A
 * new property needs a new row here and the row count in the source's static_assert updated.
 */
#pragma once
// The ids of the properties that the engine and the application name in
// code. Ids exist only once the schema has been read, so they are looked up
// once per process into one table instead of by name at every use:
// `PropertyIds::get().control_template`.

#include <span>
#include <string_view>
#include <vector>

#include "xaml/types/schema.h"

namespace xaml {

// The well-known properties in table order: field, owner type, property.
// Each is declared on that very type (not inherited, not an alias).
#define TALLOWIX_WELL_KNOWN_PROPERTIES(X) \
    X(framework_element_data_context, "FrameworkElement", "DataContext") \
    X(framework_element_style, "FrameworkElement", "Style") \
    X(framework_element_overrides_default_style, "FrameworkElement", "OverridesDefaultStyle") \
    X(control_template, "Control", "Template") \
    X(framework_element_name, "FrameworkElement", "Name") \
    X(framework_element_tag, "FrameworkElement", "Tag") \
    X(framework_element_resources, "FrameworkElement", "Resources") \
    X(content_control_content, "ContentControl", "Content") \
    X(content_control_content_template, "ContentControl", "ContentTemplate") \
    X(content_presenter_content, "ContentPresenter", "Content") \
    X(content_presenter_content_template, "ContentPresenter", "ContentTemplate") \
    X(content_presenter_content_source, "ContentPresenter", "ContentSource") \
    X(content_presenter_recognizes_access_key, "ContentPresenter", "RecognizesAccessKey") \
    X(headered_content_control_header, "HeaderedContentControl", "Header") \
    X(headered_content_control_header_template, "HeaderedContentControl", "HeaderTemplate") \
    X(headered_items_control_header, "HeaderedItemsControl", "Header") \
    X(decorator_child, "Decorator", "Child") \
    X(popup_child, "Popup", "Child") \
    X(items_control_items, "ItemsControl", "Items") \
    X(items_control_items_source, "ItemsControl", "ItemsSource") \
    X(items_control_item_template, "ItemsControl", "ItemTemplate") \
    X(items_control_items_panel, "ItemsControl", "ItemsPanel") \
    X(items_control_item_container_style, "ItemsControl", "ItemContainerStyle") \
    X(items_control_alternation_count, "ItemsControl", "AlternationCount") \
    X(items_control_alternation_index, "ItemsControl", "AlternationIndex") \
    X(items_control_display_member_path, "ItemsControl", "DisplayMemberPath") \
    X(panel_is_items_host, "Panel", "IsItemsHost") \
    X(text_block_text, "TextBlock", "Text") \
    X(text_block_inlines, "TextBlock", "Inlines") \
    X(run_text, "Run", "Text") \
    X(access_text_text, "AccessText", "Text") \
    X(ui_element_visibility, "UIElement", "Visibility") \
    X(ui_element_opacity, "UIElement", "Opacity") \
    X(ui_element_opacity_mask, "UIElement", "OpacityMask") \
    X(ui_element_is_hit_test_visible, "UIElement", "IsHitTestVisible") \
    X(ui_element_is_enabled, "UIElement", "IsEnabled") \
    X(ui_element_is_mouse_over, "UIElement", "IsMouseOver") \
    X(ui_element_is_keyboard_focused, "UIElement", "IsKeyboardFocused") \
    X(ui_element_is_keyboard_focus_within, "UIElement", "IsKeyboardFocusWithin") \
    X(ui_element_is_focused, "UIElement", "IsFocused") \
    X(panel_z_index, "Panel", "ZIndex") \
    X(selector_selected_index, "Selector", "SelectedIndex") \
    X(selector_selected_item, "Selector", "SelectedItem") \
    X(selector_selected_value, "Selector", "SelectedValue") \
    X(selector_selected_value_path, "Selector", "SelectedValuePath") \
    X(selector_is_selection_active, "Selector", "IsSelectionActive") \
    X(list_box_item_is_selected, "ListBoxItem", "IsSelected") \
    X(tab_item_is_selected, "TabItem", "IsSelected") \
    X(combo_box_is_drop_down_open, "ComboBox", "IsDropDownOpen") \
    X(combo_box_selection_box_item, "ComboBox", "SelectionBoxItem") \
    X(combo_box_selection_box_item_template, "ComboBox", "SelectionBoxItemTemplate") \
    X(tab_control_selected_content, "TabControl", "SelectedContent") \
    X(tab_control_selected_content_template, "TabControl", "SelectedContentTemplate") \
    X(tab_control_content_template, "TabControl", "ContentTemplate") \
    X(range_base_minimum, "RangeBase", "Minimum") \
    X(range_base_maximum, "RangeBase", "Maximum") \
    X(range_base_value, "RangeBase", "Value") \
    X(range_base_small_change, "RangeBase", "SmallChange") \
    X(range_base_large_change, "RangeBase", "LargeChange") \
    X(slider_orientation, "Slider", "Orientation") \
    X(slider_tick_frequency, "Slider", "TickFrequency") \
    X(slider_is_snap_to_tick_enabled, "Slider", "IsSnapToTickEnabled") \
    X(slider_is_direction_reversed, "Slider", "IsDirectionReversed") \
    X(scroll_bar_orientation, "ScrollBar", "Orientation") \
    X(scroll_bar_viewport_size, "ScrollBar", "ViewportSize") \
    X(track_is_direction_reversed, "Track", "IsDirectionReversed") \
    X(track_decrease_repeat_button, "Track", "DecreaseRepeatButton") \
    X(track_increase_repeat_button, "Track", "IncreaseRepeatButton") \
    X(track_thumb, "Track", "Thumb") \
    X(thumb_is_dragging, "Thumb", "IsDragging") \
    X(tick_bar_fill, "TickBar", "Fill") \
    X(tick_bar_placement, "TickBar", "Placement") \
    X(list_view_view, "ListView", "View") \
    X(grid_view_columns, "GridView", "Columns") \
    X(grid_view_column_header, "GridViewColumn", "Header") \
    X(grid_view_column_width, "GridViewColumn", "Width") \
    X(grid_view_column_actual_width, "GridViewColumn", "ActualWidth") \
    X(grid_view_column_cell_template, "GridViewColumn", "CellTemplate") \
    X(grid_view_column_header_column, "GridViewColumnHeader", "Column") \
    X(button_base_click_mode, "ButtonBase", "ClickMode") \
    X(button_base_command, "ButtonBase", "Command") \
    X(repeat_button_delay, "RepeatButton", "Delay") \
    X(repeat_button_interval, "RepeatButton", "Interval") \
    X(button_is_default, "Button", "IsDefault") \
    X(button_is_cancel, "Button", "IsCancel") \
    X(button_is_defaulted, "Button", "IsDefaulted") \
    X(label_target, "Label", "Target") \
    X(text_box_text, "TextBox", "Text") \
    X(ui_element_render_transform, "UIElement", "RenderTransform") \
    X(ui_element_render_transform_origin, "UIElement", "RenderTransformOrigin") \
    X(ui_element_effect, "UIElement", "Effect") \
    X(ui_element_clip_to_bounds, "UIElement", "ClipToBounds") \
    X(ui_element_snaps_to_device_pixels, "UIElement", "SnapsToDevicePixels") \
    X(ui_element_focusable, "UIElement", "Focusable") \
    X(framework_element_width, "FrameworkElement", "Width") \
    X(framework_element_height, "FrameworkElement", "Height") \
    X(framework_element_min_width, "FrameworkElement", "MinWidth") \
    X(framework_element_min_height, "FrameworkElement", "MinHeight") \
    X(framework_element_max_width, "FrameworkElement", "MaxWidth") \
    X(framework_element_max_height, "FrameworkElement", "MaxHeight") \
    X(framework_element_margin, "FrameworkElement", "Margin") \
    X(framework_element_horizontal_alignment, "FrameworkElement", "HorizontalAlignment") \
    X(framework_element_vertical_alignment, "FrameworkElement", "VerticalAlignment") \
    X(framework_element_flow_direction, "FrameworkElement", "FlowDirection") \
    X(framework_element_use_layout_rounding, "FrameworkElement", "UseLayoutRounding") \
    X(framework_element_layout_transform, "FrameworkElement", "LayoutTransform") \
    X(framework_element_tool_tip, "FrameworkElement", "ToolTip") \
    X(framework_element_context_menu, "FrameworkElement", "ContextMenu") \
    X(control_background, "Control", "Background") \
    X(control_border_brush, "Control", "BorderBrush") \
    X(control_border_thickness, "Control", "BorderThickness") \
    X(control_padding, "Control", "Padding") \
    X(control_horizontal_content_alignment, "Control", "HorizontalContentAlignment") \
    X(control_vertical_content_alignment, "Control", "VerticalContentAlignment") \
    X(text_element_foreground, "TextElement", "Foreground") \
    X(text_element_font_family, "TextElement", "FontFamily") \
    X(text_element_font_size, "TextElement", "FontSize") \
    X(text_element_font_weight, "TextElement", "FontWeight") \
    X(text_element_font_style, "TextElement", "FontStyle") \
    X(text_options_text_formatting_mode, "TextOptions", "TextFormattingMode") \
    X(text_options_text_rendering_mode, "TextOptions", "TextRenderingMode") \
    X(render_options_edge_mode, "RenderOptions", "EdgeMode") \
    X(render_options_clear_type_hint, "RenderOptions", "ClearTypeHint") \
    X(border_background, "Border", "Background") \
    X(border_border_brush, "Border", "BorderBrush") \
    X(border_border_thickness, "Border", "BorderThickness") \
    X(border_corner_radius, "Border", "CornerRadius") \
    X(border_padding, "Border", "Padding") \
    X(panel_background, "Panel", "Background") \
    X(text_block_background, "TextBlock", "Background") \
    X(text_block_padding, "TextBlock", "Padding") \
    X(text_block_text_alignment, "TextBlock", "TextAlignment") \
    X(text_block_text_trimming, "TextBlock", "TextTrimming") \
    X(text_block_text_wrapping, "TextBlock", "TextWrapping") \
    X(text_block_line_height, "TextBlock", "LineHeight") \
    X(access_text_text_trimming, "AccessText", "TextTrimming") \
    X(access_text_text_wrapping, "AccessText", "TextWrapping") \
    X(access_text_text_alignment, "AccessText", "TextAlignment") \
    X(access_text_background, "AccessText", "Background") \
    X(stack_panel_orientation, "StackPanel", "Orientation") \
    X(wrap_panel_orientation, "WrapPanel", "Orientation") \
    X(wrap_panel_item_width, "WrapPanel", "ItemWidth") \
    X(wrap_panel_item_height, "WrapPanel", "ItemHeight") \
    X(dock_panel_dock, "DockPanel", "Dock") \
    X(dock_panel_last_child_fill, "DockPanel", "LastChildFill") \
    X(grid_row, "Grid", "Row") \
    X(grid_column, "Grid", "Column") \
    X(grid_row_span, "Grid", "RowSpan") \
    X(grid_column_span, "Grid", "ColumnSpan") \
    X(grid_column_definitions, "Grid", "ColumnDefinitions") \
    X(grid_row_definitions, "Grid", "RowDefinitions") \
    X(uniform_grid_rows, "UniformGrid", "Rows") \
    X(uniform_grid_columns, "UniformGrid", "Columns") \
    X(uniform_grid_first_column, "UniformGrid", "FirstColumn") \
    X(canvas_left, "Canvas", "Left") \
    X(canvas_top, "Canvas", "Top") \
    X(canvas_right, "Canvas", "Right") \
    X(canvas_bottom, "Canvas", "Bottom") \
    X(image_source, "Image", "Source") \
    X(image_stretch, "Image", "Stretch") \
    X(shape_fill, "Shape", "Fill") \
    X(shape_stroke, "Shape", "Stroke") \
    X(shape_stroke_thickness, "Shape", "StrokeThickness") \
    X(shape_stretch, "Shape", "Stretch") \
    X(shape_stroke_dash_array, "Shape", "StrokeDashArray") \
    X(shape_stroke_dash_offset, "Shape", "StrokeDashOffset") \
    X(shape_stroke_start_line_cap, "Shape", "StrokeStartLineCap") \
    X(shape_stroke_end_line_cap, "Shape", "StrokeEndLineCap") \
    X(path_data, "Path", "Data") \
    X(rectangle_radius_x, "Rectangle", "RadiusX") \
    X(rectangle_radius_y, "Rectangle", "RadiusY") \
    X(viewbox_stretch, "Viewbox", "Stretch") \
    X(button_base_is_pressed, "ButtonBase", "IsPressed") \
    X(toggle_button_is_checked, "ToggleButton", "IsChecked") \
    X(scroll_viewer_can_content_scroll, "ScrollViewer", "CanContentScroll") \
    X(scroll_viewer_vertical_scroll_bar_visibility, "ScrollViewer", "VerticalScrollBarVisibility") \
    X(scroll_viewer_horizontal_scroll_bar_visibility, "ScrollViewer", "HorizontalScrollBarVisibility") \
    X(scroll_viewer_computed_vertical_scroll_bar_visibility, "ScrollViewer", "ComputedVerticalScrollBarVisibility") \
    X(scroll_viewer_computed_horizontal_scroll_bar_visibility, "ScrollViewer", "ComputedHorizontalScrollBarVisibility") \
    X(scroll_viewer_vertical_offset, "ScrollViewer", "VerticalOffset") \
    X(scroll_viewer_horizontal_offset, "ScrollViewer", "HorizontalOffset") \
    X(scroll_content_presenter_can_content_scroll, "ScrollContentPresenter", "CanContentScroll") \
    X(popup_is_open, "Popup", "IsOpen") \
    X(popup_placement, "Popup", "Placement") \
    X(popup_placement_target, "Popup", "PlacementTarget") \
    X(popup_horizontal_offset, "Popup", "HorizontalOffset") \
    X(popup_vertical_offset, "Popup", "VerticalOffset") \
    X(context_menu_is_open, "ContextMenu", "IsOpen") \
    X(context_menu_placement, "ContextMenu", "Placement") \
    X(context_menu_placement_target, "ContextMenu", "PlacementTarget") \
    X(context_menu_horizontal_offset, "ContextMenu", "HorizontalOffset") \
    X(context_menu_vertical_offset, "ContextMenu", "VerticalOffset") \
    X(tool_tip_is_open, "ToolTip", "IsOpen") \
    X(tool_tip_placement, "ToolTip", "Placement") \
    X(tool_tip_placement_target, "ToolTip", "PlacementTarget") \
    X(tool_tip_horizontal_offset, "ToolTip", "HorizontalOffset") \
    X(tool_tip_vertical_offset, "ToolTip", "VerticalOffset") \
    X(tool_tip_service_show_duration, "ToolTipService", "ShowDuration") \
    X(tool_tip_service_initial_show_delay, "ToolTipService", "InitialShowDelay") \
    X(tool_tip_service_between_show_delay, "ToolTipService", "BetweenShowDelay") \
    X(tool_tip_service_placement, "ToolTipService", "Placement") \
    X(tool_tip_service_horizontal_offset, "ToolTipService", "HorizontalOffset") \
    X(tool_tip_service_vertical_offset, "ToolTipService", "VerticalOffset") \
    X(tool_tip_service_is_enabled, "ToolTipService", "IsEnabled") \
    X(tool_tip_service_show_on_disabled, "ToolTipService", "ShowOnDisabled") \
    X(items_control_has_items, "ItemsControl", "HasItems") \
    X(menu_item_is_highlighted, "MenuItem", "IsHighlighted") \
    X(menu_item_is_checkable, "MenuItem", "IsCheckable") \
    X(menu_item_is_checked, "MenuItem", "IsChecked") \
    X(menu_item_is_submenu_open, "MenuItem", "IsSubmenuOpen") \
    X(menu_item_stays_open_on_click, "MenuItem", "StaysOpenOnClick") \
    X(window_title, "Window", "Title") \
    X(window_allows_transparency, "Window", "AllowsTransparency") \
    X(menu_item_icon, "MenuItem", "Icon") \
    X(column_definition_width, "ColumnDefinition", "Width") \
    X(column_definition_min_width, "ColumnDefinition", "MinWidth") \
    X(column_definition_max_width, "ColumnDefinition", "MaxWidth") \
    X(row_definition_height, "RowDefinition", "Height") \
    X(row_definition_min_height, "RowDefinition", "MinHeight") \
    X(row_definition_max_height, "RowDefinition", "MaxHeight")

// One well-known property as code names it.
struct PropertyPair {
    // The owner type's full name as the registry looks it up. Both members are string_views so
    // that the pair arrays can be constexpr and point at string literals; a caller that builds its
    // own pairs for resolve_property_pairs must keep the texts alive for the call.
    std::string_view type;
    // The member name looked up on that type; a name found only as an event, or not at all, is
    // fatal in resolve_property_pairs.
    std::string_view property;
};

// One PropertyId field per table row, named by the row's field name, in table order. Callers read
// it by field name, as in ids().control_template, not by index; the index order matters only to
// the field-pointer array that init writes through.
struct PropertyIds {
// Every field starts at 0, and 0 is also the id the schema gives the first property it registers,
// so only a table filled by init, as get returns it, carries resolved ids.
#define TALLOWIX_PROPERTY_ID_FIELD(field, type, property) PropertyId field = 0;
    TALLOWIX_WELL_KNOWN_PROPERTIES(TALLOWIX_PROPERTY_ID_FIELD)
#undef TALLOWIX_PROPERTY_ID_FIELD

    // The table of the process, built by the first caller (concurrent first
    // callers wait for it); later calls only read it.
    static const PropertyIds& get();
    // Fills this table from the registry. A type the registry lacks is
    // fatal ("type {}"), so is a name that is no property of its type
    // ("property {}.{}").
    void init();
};

// `PropertyIds::get()`, as the sources that read many properties name it.
inline const PropertyIds& ids() { return PropertyIds::get(); }

// The ids of the pairs in order, with the fatal errors of `PropertyIds::init`.
std::vector<PropertyId> resolve_property_pairs(std::span<const PropertyPair> pairs);

}  // namespace xaml
