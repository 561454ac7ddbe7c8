// The schema text: every XAML type the engine knows with its base type,
// kind and options, followed by its properties (name, value type, default,
// flags), its aliases ("=" name Owner.Property) and its events ("!").
// Type and property ids are numbered in the order of the lines.

#include "xaml/types/schema.h"

namespace schema {

// Feeds Schema::parse the declarations it turns into a registry, and the order of its lines is a
// rule, not a style. Object comes first with base "-", which is how it gets TypeId 0. Every later
// type line names a base declared on an earlier line, because add_type treats an unknown base as
// fatal. For example, Inline : TextElement works only because TextElement is declared near the
// top. Alias lines also point at Owner.Property pairs declared above them, such as
// TextElement.Foreground from Control and TextBlock, or UIElement.IsEnabled from Hyperlink. This
// is why the attached-property owners come before the visual tree.
std::string_view text() {
    // A function-local static constexpr literal has static storage and is built at compile time.
    // The view therefore stays valid for the whole program, needs no startup initialization and
    // allocates nothing per call. The raw-string delimiter lets lines carry quotes such as 'Segoe
    // UI' and '', and characters like # and *, without escapes; a line containing )schema" would
    // end the literal early. The text starts and ends with a newline, so its first and last lines
    // are empty. Line numbers in parse's fatal messages count within this text, not within this
    // source file.
    static constexpr std::string_view schema_text = R"schema(
type Object : - object
type DependencyObject : Object object
type Freezable : DependencyObject value
# Attached-property owners
type TextElement : DependencyObject element
  FontFamily fontfamily 'Segoe UI' inh m
  FontSize double 12 inh m
  FontWeight fontweight Normal inh m
  FontStyle FontStyle Normal inh m
  FontStretch str Normal inh m
  Foreground brush Black inh r
  Background brush - r
type TextOptions : DependencyObject object
  TextFormattingMode TextFormattingMode Ideal inh att m
  TextRenderingMode TextRenderingMode Auto inh att r
  TextHintingMode str Auto inh att r
type RenderOptions : DependencyObject object
  EdgeMode EdgeMode Unspecified inh att r
  BitmapScalingMode BitmapScalingMode Unspecified inh att r
  ClearTypeHint ClearTypeHint Auto att r
type ToolTipService : DependencyObject object
  ShowDuration int 5000 att
  InitialShowDelay int 400 att
  BetweenShowDelay int 100 att
  Placement PlacementMode Mouse att
  HorizontalOffset double 0 att
  VerticalOffset double 0 att
  IsEnabled bool True att
  ShowOnDisabled bool False att
  ToolTip object - att
type KeyboardNavigation : DependencyObject object
  TabNavigation KeyboardNavigationMode Continue att
  DirectionalNavigation KeyboardNavigationMode Continue att
  ControlTabNavigation KeyboardNavigationMode Continue att
  IsTabStop bool True att
  TabIndex int 2147483647 att
type Panel.ZIndexOwner : DependencyObject object
type ScrollViewerAttached : DependencyObject object
type Grid.Attached : DependencyObject object
type GongSolutions.Wpf.DragDrop.DragDrop : DependencyObject object
  IsDragSource bool False att
  IsDropTarget bool False att
  DragDropContext str - att
  DropHandler object - att
  DragHandler object - att
  UseDefaultDragAdorner bool False att
  DragAdornerTemplate template - att
# Visual tree
type Visual : DependencyObject element
type UIElement : Visual element
  Visibility Visibility Visible m
  Opacity double 1 r
  OpacityMask brush - r
  IsHitTestVisible bool True
  IsEnabled bool True inh r
  Focusable bool False
  RenderTransform transform - r
  RenderTransformOrigin point 0,0 r
  Effect effect - r
  ClipToBounds bool False r
  Clip geometry - r
  SnapsToDevicePixels bool False r
  AllowDrop bool False inh
  IsMouseOver bool False ro
  IsKeyboardFocused bool False ro
  IsKeyboardFocusWithin bool False ro
  IsFocused bool False ro
  IsVisible bool False ro
  IsMouseCaptured bool False ro
  ! MouseDown MouseUp MouseEnter MouseLeave MouseMove MouseWheel PreviewMouseWheel PreviewMouseDown PreviewMouseUp MouseLeftButtonDown MouseLeftButtonUp MouseRightButtonDown MouseRightButtonUp PreviewMouseMove PreviewMouseLeftButtonDown PreviewMouseLeftButtonUp PreviewMouseRightButtonDown PreviewMouseRightButtonUp DragEnter DragLeave DragOver Drop PreviewDragEnter PreviewDragLeave PreviewDragOver PreviewDrop GotFocus LostFocus KeyDown KeyUp PreviewKeyDown PreviewKeyUp IsVisibleChanged IsEnabledChanged GotKeyboardFocus LostKeyboardFocus TextInput PreviewTextInput GiveFeedback QueryContinueDrag
type FrameworkElement : UIElement element
  Width length NaN m
  Height length NaN m
  MinWidth double 0 m
  MinHeight double 0 m
  MaxWidth double Infinity m
  MaxHeight double Infinity m
  Margin thickness 0 m
  HorizontalAlignment HorizontalAlignment Stretch a
  VerticalAlignment VerticalAlignment Stretch a
  Style style - m
  FocusVisualStyle style -
  DataContext object - inh
  Tag object -
  ToolTip object -
  ContextMenu element -
  Name str -
  Cursor Cursor -
  FlowDirection FlowDirection LeftToRight inh a
  UseLayoutRounding bool False inh m
  OverridesDefaultStyle bool False
  LayoutTransform transform - m
  Language str en-US inh
  ActualWidth double 0 ro
  ActualHeight double 0 ro
  Resources resources -
  Triggers collection -
  BindingGroup object -
  ! Loaded Unloaded SizeChanged ContextMenuOpening ContextMenuClosing ToolTipOpening ToolTipClosing Initialized DataContextChanged RequestBringIntoView TargetUpdated SourceUpdated
type FrameworkContentElement : DependencyObject element
  Name str -
  Style style -
  DataContext object - inh
  Tag object -
  ToolTip object -
  ContextMenu element -
  Resources resources -
  ! Loaded Unloaded
type Control : FrameworkElement element
  Background brush - r
  BorderBrush brush - r
  BorderThickness thickness 0 m
  Padding thickness 0 m
  HorizontalContentAlignment HorizontalAlignment Left a
  VerticalContentAlignment VerticalAlignment Top a
  Template template - m
  IsTabStop bool True
  TabIndex int 2147483647
  = Foreground TextElement.Foreground
  = FontFamily TextElement.FontFamily
  = FontSize TextElement.FontSize
  = FontWeight TextElement.FontWeight
  = FontStyle TextElement.FontStyle
  = FontStretch TextElement.FontStretch
  ! MouseDoubleClick PreviewMouseDoubleClick
type ContentControl : Control element content=Content
  Content object - m
  ContentTemplate template - m
  ContentTemplateSelector object -
  ContentStringFormat str -
  HasContent bool False ro
type ContentPresenter : FrameworkElement element content=Content
  Content object - m
  ContentTemplate template - m
  ContentTemplateSelector object -
  ContentSource str Content
  ContentStringFormat str -
  RecognizesAccessKey bool False
type ScrollContentPresenter : ContentPresenter element
  CanContentScroll bool False
  CanHorizontallyScroll bool False
  CanVerticallyScroll bool False
type ItemsPresenter : FrameworkElement element
type AdornerDecorator : FrameworkElement element content=Child
  Child element - m
type HeaderedContentControl : ContentControl element
  Header object - m
  HeaderTemplate template - m
  HeaderStringFormat str -
  HasHeader bool False ro
type ButtonBase : ContentControl element
  Command object -
  CommandParameter object -
  CommandTarget object -
  ClickMode ClickMode Release
  IsPressed bool False ro r
  ! Click
type Button : ButtonBase element
  IsDefault bool False
  IsCancel bool False
  IsDefaulted bool False ro r
type RepeatButton : ButtonBase element
  Delay int 500
  Interval int 33
type ToggleButton : ButtonBase element
  IsChecked nbool False r tw
  IsThreeState bool False
  ! Checked Unchecked Indeterminate
type CheckBox : ToggleButton element
type RadioButton : ToggleButton element
  GroupName str -
type Label : ContentControl element
  Target object -
type GroupBox : HeaderedContentControl element
type Expander : HeaderedContentControl element
  IsExpanded bool False tw
  ExpandDirection ExpandDirection Down
type ToolTip : ContentControl element
  IsOpen bool False
  Placement PlacementMode Mouse
  PlacementTarget element -
  PlacementRectangle rect 0,0,0,0
  HorizontalOffset double 0
  VerticalOffset double 0
  HasDropShadow bool False
  StaysOpen bool True
  ! Opened Closed
type Window : ContentControl element
  Title str -
  Icon image -
  Left double NaN
  Top double NaN
  SizeToContent SizeToContent Manual
  ResizeMode ResizeMode CanResize
  WindowStyle WindowStyle SingleBorderWindow
  WindowState WindowState Normal
  WindowStartupLocation WindowStartupLocation Manual
  Topmost bool False
  AllowsTransparency bool False
  ShowInTaskbar bool True
  ShowActivated bool True
  Owner element -
  ! Closing Closed SourceInitialized ContentRendered Activated Deactivated LocationChanged StateChanged
type UserControl : ContentControl element
type Thumb : Control element
  IsDragging bool False ro
  ! DragStarted DragDelta DragCompleted
type Separator : Control element
type RangeBase : Control element
  Minimum double 0
  Maximum double 1
  Value double 0 tw
  SmallChange double 0.1
  LargeChange double 1
  ! ValueChanged
type Slider : RangeBase element
  Orientation Orientation Horizontal m
  TickFrequency double 1
  TickPlacement TickPlacement None
  IsSnapToTickEnabled bool False
  Ticks doubles -
  IsMoveToPointEnabled bool False
  AutoToolTipPlacement str None
  IsSelectionRangeEnabled bool False
  IsDirectionReversed bool False
  Delay int 500
  Interval int 33
type ScrollBar : RangeBase element
  Orientation Orientation Vertical m
  ViewportSize double 0
type Track : FrameworkElement element
  Orientation Orientation Horizontal m
  Minimum double 0 a
  Maximum double 1 a
  Value double 0 a
  ViewportSize double NaN a
  IsDirectionReversed bool False a
  DecreaseRepeatButton element - m
  IncreaseRepeatButton element - m
  Thumb element - m
type TickBar : FrameworkElement element
  Fill brush - r
  Placement TickBarPlacement Top r
  ReservedSpace double 0 r
type ProgressBar : RangeBase element
  IsIndeterminate bool False
  Orientation Orientation Horizontal m
type TextBoxBase : Control element
  SelectionBrush brush - r
  SelectionTextBrush brush - r
  CaretBrush brush - r
  SelectionOpacity double 0.4 r
  IsInactiveSelectionHighlightEnabled bool False
  IsReadOnly bool False
  AcceptsReturn bool False
  AcceptsTab bool False
  ! TextChanged SelectionChanged
type TextBox : TextBoxBase element
  Text str '' m tw
  MaxLength int 0
  MaxLines int 2147483647
  MinLines int 1
  TextWrapping TextWrapping NoWrap m
  TextAlignment TextAlignment Left
  CharacterCasing CharacterCasing Normal
type TextBoxView : FrameworkElement element
type PasswordBox : Control element
type ItemsControl : Control element content=Items
  Items collection -
  ItemsSource object - m
  ItemTemplate template - m
  ItemTemplateSelector object -
  ItemsPanel template - m
  ItemContainerStyle style - m
  ItemContainerStyleSelector object -
  AlternationCount int 0
  AlternationIndex int 0 att ro
  DisplayMemberPath str -
  ItemStringFormat str -
  HasItems bool False ro
  IsTextSearchEnabled bool False
type HeaderedItemsControl : ItemsControl element
  Header object - m
  HeaderTemplate template -
  HasHeader bool False ro
type Selector : ItemsControl element
  SelectedIndex int -1 tw
  SelectedItem object - tw
  SelectedValue object - tw
  SelectedValuePath str -
  IsSynchronizedWithCurrentItem nbool -
  IsSelected bool False att
  IsSelectionActive bool False inh att ro r
  ! SelectionChanged
type ComboBox : Selector element
  IsDropDownOpen bool False tw
  IsEditable bool False
  IsReadOnly bool False
  MaxDropDownHeight double 400
  SelectionBoxItem object - ro m
  SelectionBoxItemTemplate template - ro m
  SelectionBoxItemStringFormat str - ro
  Text str ''
  ! DropDownOpened DropDownClosed
type ListBox : Selector element
  SelectionMode SelectionMode Single
type ListView : ListBox element
  View object -
type TabControl : Selector element
  TabStripPlacement Dock Top
  SelectedContent object - ro m
  SelectedContentTemplate template - ro m
  SelectedContentStringFormat str - ro
  ContentTemplate template -
type MenuBase : ItemsControl element
type Menu : MenuBase element
  IsMainMenu bool True
type ContextMenu : MenuBase element
  IsOpen bool False
  Placement PlacementMode MousePoint
  PlacementTarget element -
  PlacementRectangle rect 0,0,0,0
  HorizontalOffset double 0
  VerticalOffset double 0
  HasDropShadow bool True
  StaysOpen bool False
  ! Opened Closed
type MenuItem : HeaderedItemsControl element
  Icon object -
  IsCheckable bool False
  IsChecked bool False r tw
  IsHighlighted bool False ro r
  IsSubmenuOpen bool False
  IsPressed bool False ro
  InputGestureText str -
  Command object -
  CommandParameter object -
  StaysOpenOnClick bool False
  Role str TopLevelItem ro
  ! Click Checked Unchecked SubmenuOpened SubmenuClosed
type ListBoxItem : ContentControl element
  IsSelected bool False r tw
  ! Selected Unselected
type ComboBoxItem : ListBoxItem element
  IsHighlighted bool False ro
type ListViewItem : ListBoxItem element
type TabItem : HeaderedContentControl element
  IsSelected bool False
type StatusBar : ItemsControl element
type TreeView : ItemsControl element
type TreeViewItem : HeaderedItemsControl element
  IsExpanded bool False tw
  IsSelected bool False
type ViewBase : DependencyObject element
type GridView : ViewBase element content=Columns
  Columns collection -
  ColumnHeaderContainerStyle style -
  AllowsColumnReorder bool True
type GridViewColumn : DependencyObject element content=Header
  Header object -
  Width length NaN
  ActualWidth double 0 ro
  CellTemplate template -
  DisplayMemberBinding binding -
  HeaderTemplate template -
type GridViewColumnHeader : ButtonBase element
  Column object - ro
type GridViewRowPresenter : FrameworkElement element
  Content object - m
  Columns collection -
type GridViewHeaderRowPresenter : FrameworkElement element
  Columns collection -
type Decorator : FrameworkElement element content=Child
  Child element - m
type VisualMirror : FrameworkElement element
type SystemDropShadowChrome : Decorator element
  Color color #00000000 r
  CornerRadius corner 0 r
type Border : Decorator element
  Background brush - r
  BorderBrush brush - r
  BorderThickness thickness 0 m
  CornerRadius corner 0 r
  Padding thickness 0 m
type Viewbox : Decorator element
  Stretch Stretch Uniform m
  StretchDirection str Both m
type Panel : FrameworkElement element content=Children
  Background brush - r
  Children collection -
  IsItemsHost bool False
  ZIndex int 0 att r
type Grid : Panel element
  ColumnDefinitions collection -
  RowDefinitions collection -
  ShowGridLines bool False
  Row int 0 att m
  Column int 0 att m
  RowSpan int 1 att m
  ColumnSpan int 1 att m
  IsSharedSizeScope bool False att
type StackPanel : Panel element
  Orientation Orientation Vertical m
type WrapPanel : Panel element
  Orientation Orientation Horizontal m
  ItemWidth length NaN m
  ItemHeight length NaN m
type DockPanel : Panel element
  LastChildFill bool True m
  Dock Dock Left att m
type UniformGrid : Panel element
  Rows int 0 m
  Columns int 0 m
  FirstColumn int 0 m
type Canvas : Panel element
  Left length NaN att a
  Top length NaN att a
  Right length NaN att a
  Bottom length NaN att a
type VirtualizingPanel : Panel element
type VirtualizingStackPanel : VirtualizingPanel element
  Orientation Orientation Vertical m
type TabPanel : Panel element
type ToolBarPanel : StackPanel element
type ColumnDefinition : DependencyObject object
  Width gridlength * m
  MinWidth double 0 m
  MaxWidth double Infinity m
  SharedSizeGroup str -
type RowDefinition : DependencyObject object
  Height gridlength * m
  MinHeight double 0 m
  MaxHeight double Infinity m
  SharedSizeGroup str -
type TextBlock : FrameworkElement element content=Inlines
  Text str '' m
  Inlines collection - m
  Padding thickness 0 m
  TextAlignment TextAlignment Left a
  TextTrimming TextTrimming None m
  TextWrapping TextWrapping NoWrap m
  LineHeight length NaN m
  Background brush - r
  TextDecorations str - r
  BaselineOffset double NaN att
  = Foreground TextElement.Foreground
  = FontFamily TextElement.FontFamily
  = FontSize TextElement.FontSize
  = FontWeight TextElement.FontWeight
  = FontStyle TextElement.FontStyle
  = FontStretch TextElement.FontStretch
type AccessText : FrameworkElement element content=Text
  Text str '' m
  TextAlignment TextAlignment Left a
  TextTrimming TextTrimming None m
  TextWrapping TextWrapping NoWrap m
  Background brush - r
  = Foreground TextElement.Foreground
  = FontFamily TextElement.FontFamily
  = FontSize TextElement.FontSize
  = FontWeight TextElement.FontWeight
  = FontStyle TextElement.FontStyle
type Inline : TextElement element
  TextDecorations str - r
type Run : Inline element content=Text
  Text str '' m
type LineBreak : Inline element
type Span : Inline element content=Inlines
  Inlines collection -
type Bold : Span element
type Italic : Span element
type Underline : Span element
type Hyperlink : Span element
  NavigateUri uri -
  Command object -
  = IsEnabled UIElement.IsEnabled
  = Cursor FrameworkElement.Cursor
  ! Click RequestNavigate
type InlineUIContainer : Inline element content=Child
  Child element -
type Image : FrameworkElement element
  Source image - m
  Stretch Stretch Uniform m
  StretchDirection str Both m
  ! ImageFailed
type MediaElement : FrameworkElement element
type Shape : FrameworkElement element
  Fill brush - r
  Stroke brush - r
  StrokeThickness double 1 m
  StrokeDashArray doubles - r
  StrokeDashOffset double 0 r
  StrokeDashCap PenLineCap Flat r
  StrokeStartLineCap PenLineCap Flat r
  StrokeEndLineCap PenLineCap Flat r
  StrokeLineJoin PenLineJoin Miter r
  StrokeMiterLimit double 10 r
  Stretch Stretch None m
type Path : Shape element
  Data geometry - m
type Rectangle : Shape element
  RadiusX double 0 r
  RadiusY double 0 r
type Ellipse : Shape element
type Line : Shape element
  X1 double 0 m
  Y1 double 0 m
  X2 double 0 m
  Y2 double 0 m
type Polygon : Shape element
  Points str - m
  FillRule FillRule EvenOdd r
type Polyline : Shape element
  Points str - m
  FillRule FillRule EvenOdd r
type Popup : FrameworkElement element content=Child
  IsOpen bool False
  Child element -
  Placement PlacementMode Bottom
  PlacementTarget element -
  PlacementRectangle rect 0,0,0,0
  HorizontalOffset double 0
  VerticalOffset double 0
  AllowsTransparency bool False
  StaysOpen bool True
  PopupAnimation PopupAnimation None
  CustomPopupPlacementCallback object -
  HasDropShadow bool False ro
  ! Opened Closed
type ScrollViewer : ContentControl element
  HorizontalScrollBarVisibility ScrollBarVisibility Disabled m
  VerticalScrollBarVisibility ScrollBarVisibility Visible m
  CanContentScroll bool False m
  ComputedHorizontalScrollBarVisibility Visibility Visible ro
  ComputedVerticalScrollBarVisibility Visibility Visible ro
  HorizontalOffset double 0 ro
  VerticalOffset double 0 ro
  ExtentWidth double 0 ro
  ExtentHeight double 0 ro
  ViewportWidth double 0 ro
  ViewportHeight double 0 ro
  ScrollableWidth double 0 ro
  ScrollableHeight double 0 ro
  PanningMode str None att
  IsDeferredScrollingEnabled bool False att
  ! ScrollChanged
type ToolBar : HeaderedItemsControl element
type ToolBarTray : FrameworkElement element
type ResizeGrip : Control element
type Frame : ContentControl element
type DocumentViewer : Control element
# Freezable values
type Brush : Freezable value
  Opacity double 1
  Transform transform -
  RelativeTransform transform -
type SolidColorBrush : Brush value
  Color color #00000000
type GradientBrush : Brush value content=GradientStops
  GradientStops collection -
  MappingMode BrushMappingMode RelativeToBoundingBox
  SpreadMethod GradientSpreadMethod Pad
  ColorInterpolationMode str SRgbLinearInterpolation
type LinearGradientBrush : GradientBrush value
  StartPoint point 0,0
  EndPoint point 1,1
type RadialGradientBrush : GradientBrush value
  Center point 0.5,0.5
  GradientOrigin point 0.5,0.5
  RadiusX double 0.5
  RadiusY double 0.5
type GradientStop : Freezable value
  Color color #00000000
  Offset double 0
type TileBrush : Brush value
  Viewbox rect 0,0,1,1
  ViewboxUnits BrushMappingMode RelativeToBoundingBox
  Viewport rect 0,0,1,1
  ViewportUnits BrushMappingMode RelativeToBoundingBox
  TileMode TileMode None
  Stretch Stretch Fill
  AlignmentX AlignmentX Center
  AlignmentY AlignmentY Center
type ImageBrush : TileBrush value
  ImageSource image -
type DrawingBrush : TileBrush value content=Drawing
  Drawing drawing -
type VisualBrush : TileBrush value content=Visual
  Visual element -
type Drawing : Freezable value
type GeometryDrawing : Drawing value
  Brush brush -
  Pen object -
  Geometry geometry -
type ImageDrawing : Drawing value
  ImageSource image -
  Rect rect 0,0,0,0
type DrawingGroup : Drawing value content=Children
  Children collection -
  Opacity double 1
  Transform transform -
  ClipGeometry geometry -
type DrawingImage : Freezable value content=Drawing
  Drawing drawing -
type Pen : Freezable value
  Brush brush -
  Thickness double 1
  StartLineCap PenLineCap Flat
  EndLineCap PenLineCap Flat
  DashCap PenLineCap Square
  LineJoin PenLineJoin Miter
  MiterLimit double 10
  DashStyle object -
type Geometry : Freezable value text=geometry
  Transform transform -
type PathGeometry : Geometry value content=Figures
  Figures str -
  FillRule FillRule EvenOdd
type StreamGeometry : Geometry value
type EllipseGeometry : Geometry value
  Center point 0,0
  RadiusX double 0
  RadiusY double 0
type RectangleGeometry : Geometry value
  Rect rect 0,0,0,0
  RadiusX double 0
  RadiusY double 0
type LineGeometry : Geometry value
  StartPoint point 0,0
  EndPoint point 0,0
type GeometryGroup : Geometry value content=Children
  Children collection -
  FillRule FillRule EvenOdd
type CombinedGeometry : Geometry value
  Geometry1 geometry -
  Geometry2 geometry -
  GeometryCombineMode str Union
type Transform : Freezable value
type TranslateTransform : Transform value
  X double 0
  Y double 0
type ScaleTransform : Transform value
  ScaleX double 1
  ScaleY double 1
  CenterX double 0
  CenterY double 0
type RotateTransform : Transform value
  Angle double 0
  CenterX double 0
  CenterY double 0
type SkewTransform : Transform value
  AngleX double 0
  AngleY double 0
  CenterX double 0
  CenterY double 0
type MatrixTransform : Transform value
  Matrix str Identity
type TransformGroup : Transform value content=Children
  Children collection -
type Effect : Freezable value
type DropShadowEffect : Effect value
  BlurRadius double 5
  Color color #FF000000
  Direction double 315
  Opacity double 1
  ShadowDepth double 5
  RenderingBias ShadowRenderingBias Performance
type BlurEffect : Effect value
  Radius double 5
  KernelType str Gaussian
  RenderingBias ShadowRenderingBias Performance
type ImageSource : Freezable value
type BitmapSource : ImageSource value
type BitmapImage : BitmapSource value
  UriSource uri -
  DecodePixelWidth int 0
  DecodePixelHeight int 0
  CacheOption str Default
  CreateOptions str None
type DoubleCollection : Freezable value text=doubles
# Plain values created as object elements
type ValueType : Object value
type Thickness : ValueType value text=thickness
  Left double 0
  Top double 0
  Right double 0
  Bottom double 0
type CornerRadius : ValueType value text=corner
  TopLeft double 0
  TopRight double 0
  BottomRight double 0
  BottomLeft double 0
type Point : ValueType value text=point
  X double 0
  Y double 0
type Size : ValueType value text=size
  Width double 0
  Height double 0
type Rect : ValueType value text=rect
type Color : ValueType value text=color
type GridLength : ValueType value text=gridlength
type FontWeight : ValueType value text=fontweight
type FontFamily : Object value text=fontfamily
type Duration : ValueType value text=duration
type System.Double : ValueType value text=double
type System.Single : ValueType value text=double
type System.Boolean : ValueType value text=bool
type System.Int32 : ValueType value text=int
type System.Int64 : ValueType value text=int
type System.String : Object value text=str
type System.Object : Object value
type System.TimeSpan : ValueType value text=duration
type System.Windows.Media.Color : ValueType value text=color
# Styling
type Style : DependencyObject style content=Setters
  TargetType type -
  BasedOn style -
  Setters collection -
  Triggers collection -
  Resources resources -
type SetterBase : DependencyObject setter
type Setter : SetterBase setter content=Value
  Property property -
  Value object -
  TargetName str -
type EventSetter : SetterBase setter
  Event str -
  Handler str -
type TriggerBase : DependencyObject trigger
  EnterActions collection -
  ExitActions collection -
type Trigger : TriggerBase trigger content=Setters
  Property property -
  Value object -
  SourceName str -
  Setters collection -
type DataTrigger : TriggerBase trigger content=Setters
  Binding binding -
  Value object -
  Setters collection -
type MultiTrigger : TriggerBase trigger content=Setters
  Conditions collection -
  Setters collection -
type MultiDataTrigger : TriggerBase trigger content=Setters
  Conditions collection -
  Setters collection -
type EventTrigger : TriggerBase trigger content=Actions
  RoutedEvent event -
  SourceName str -
  Actions collection -
type Condition : Object condition
  Property property -
  Binding binding -
  Value object -
  SourceName str -
type FrameworkTemplate : DependencyObject template content=VisualTree
  VisualTree element -
  Resources resources -
type ControlTemplate : FrameworkTemplate template
  TargetType type -
  Triggers collection -
type DataTemplate : FrameworkTemplate template
  DataType type -
  Triggers collection -
type ItemContainerTemplate : DataTemplate template
type HierarchicalDataTemplate : DataTemplate template
  ItemsSource binding -
type ItemsPanelTemplate : FrameworkTemplate template
type ResourceDictionary : Object resources
  Source uri -
  MergedDictionaries collection -
# Bindings and markup extensions
type BindingBase : Object binding
  StringFormat str -
  FallbackValue object -
  TargetNullValue object -
  BindingGroupName str -
type Binding : BindingBase binding content=Path
  Path str -
  Source object -
  RelativeSource object -
  ElementName str -
  Converter object -
  ConverterParameter object -
  ConverterCulture str -
  Mode BindingMode Default
  UpdateSourceTrigger UpdateSourceTrigger Default
  NotifyOnSourceUpdated bool False
  NotifyOnTargetUpdated bool False
  IsAsync bool False
  XPath str -
type MultiBinding : BindingBase binding content=Bindings
  Bindings collection -
  Converter object -
  ConverterParameter object -
  ConverterCulture str -
  Mode BindingMode Default
  UpdateSourceTrigger UpdateSourceTrigger Default
type TemplateBindingExtension : Object markup
  Property property -
type RelativeSource : Object markup
  Mode RelativeSourceMode FindAncestor
  AncestorType type -
  AncestorLevel int 1
type StaticResourceExtension : Object markup
  ResourceKey object -
type DynamicResourceExtension : Object markup
  ResourceKey object -
type ComponentResourceKey : Object markup
  TypeInTargetAssembly type -
  ResourceId object -
type x:Null : Object markup
type x:NullExtension : Object markup
type x:Type : Object markup
  TypeName str -
  Type type -
type x:Static : Object markup
  Member str -
type x:Array : Object array content=Items
  Type type -
  Items collection -
type x:Reference : Object markup
  Name str -
type x:Code : Object object
type x:XData : Object object
# Accessibility: the name a screen reader gives an element, set by markup
type AutomationProperties : DependencyObject object
  Name str - att
)schema";
    // Returns the same view on every call, so callers may keep it, or views into it, without
    // copying. Inserting, removing or moving a line renumbers every later TypeId and PropertyId.
    // That includes the enumeration value types that parse appends after the last type here,
    // AutomationProperties. Ids taken from one build of this text must not be assumed to match
    // another. A name such as Click or SelectionChanged may appear on several types as separate
    // own members. Repeating a name on one type instead hits add_property's keep-first rule.
    return schema_text;
}

}  // namespace schema
