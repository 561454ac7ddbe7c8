// A list view with a grid view as a client sees it: the header row keeps
// its headers last column first (with the padding header before them),
// yet a client meets them in column order, before the rows, whose cells
// come in column order too.

#include <gtest/gtest.h>

#include "accessibility_support.h"

namespace {

using namespace accessibility_test;
using accessibility::ChildTarget;
using Lines = std::vector<std::string>;

// Columns "Name", "Size" and "Kind", 80, 60 and 70 wide, whose cells show
// those members of the row's item; the header row sits above the rows.
const std::string files_view = std::string(R"(
<Canvas %ns%>
  <Canvas.Resources>)") + grid_view_row_styles + R"(</Canvas.Resources>
  <ListView x:Name="Files" Width="300">
    <ListView.Template>
      <ControlTemplate TargetType="ListView">
        <DockPanel>
          <GridViewHeaderRowPresenter x:Name="Headers" DockPanel.Dock="Top"/>
          <ItemsPresenter/>
        </DockPanel>
      </ControlTemplate>
    </ListView.Template>
    <ListView.View>
      <GridView>
        <GridViewColumn x:Name="NameColumn" Header="Name" Width="80">
          <GridViewColumn.CellTemplate><DataTemplate><TextBlock Text="{Binding Name}"/></DataTemplate></GridViewColumn.CellTemplate>
        </GridViewColumn>
        <GridViewColumn x:Name="SizeColumn" Header="Size" Width="60">
          <GridViewColumn.CellTemplate><DataTemplate><TextBlock Text="{Binding Size}"/></DataTemplate></GridViewColumn.CellTemplate>
        </GridViewColumn>
        <GridViewColumn x:Name="KindColumn" Header="Kind" Width="70">
          <GridViewColumn.CellTemplate><DataTemplate><TextBlock Text="{Binding Kind}"/></DataTemplate></GridViewColumn.CellTemplate>
        </GridViewColumn>
      </GridView>
    </ListView.View>
  </ListView>
</Canvas>)";

Value file(const char* name, const char* size, const char* kind) {
    return Value::from_binding_source(
        bag_of({{"Name", Value::string(name)}, {"Size", Value::string(size)}, {"Kind", Value::string(kind)}}));
}

// The column a header stands for, by name; "padding" for the header of no
// column.
std::string column_of(const ElementPtr& header) {
    const ElementPtr column = get(header, "Column").as_element();
    return column ? *Element::name(column) : "padding";
}

class AccessibleGridView : public AccessibilityTest {
protected:
    // Every text measures 40 x 16, so that headers and cells have a size.
    void SetUp() override {
        AccessibilityTest::SetUp();
        use_fake_text({40, 16});
    }
};

TEST_F(AccessibleGridView, HeadersComeInColumnOrderBeforeTheRows) {
    const ElementPtr root = view(files_view);
    const ElementPtr list = find(root, "Files");
    set_local(list, "ItemsSource", Value::array(ValueList{file("a.txt", "4 KB", "Text"), file("b.png", "9 KB", "Image")}));
    const HostWindowPtr window = show(root, 400, 200);
    const auto object = object_of(window);
    ASSERT_TRUE(object);

    // What the header row holds, for the messages: last column first.
    Lines held;
    for (const ElementPtr& header : Element::children(part(list, "Headers"))) held.push_back(column_of(header));
    ASSERT_EQ(held, (Lines{"padding", "KindColumn", "SizeColumn", "NameColumn"})) << dump(list);

    // Each child as the enumeration hands it out: the element its id
    // addresses, its role and its name.
    tlx::ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(object->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);
    long count = 0;
    ASSERT_EQ(object->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 12) << dump(list);
    std::vector<VARIANT> got(static_cast<std::size_t>(count));
    ULONG fetched = 0;
    ASSERT_EQ(items->Next(static_cast<ULONG>(count), got.data(), &fetched), S_OK);
    ASSERT_EQ(fetched, static_cast<ULONG>(count));

    struct Child {
        std::string column;  // the column of a header; empty for others
        std::int32_t role;
        std::string name;
    };
    const Child expected[] = {
        {"NameColumn", 43, "Name"},
        {"SizeColumn", 43, "Size"},
        {"KindColumn", 43, "Kind"},
        {"padding", 43, "<null>"},
        {"", 34, "a.txt 4 KB Text"},
        {"", 41, "a.txt"},
        {"", 41, "4 KB"},
        {"", 41, "Text"},
        {"", 34, "b.png 9 KB Image"},
        {"", 41, "b.png"},
        {"", 41, "9 KB"},
        {"", 41, "Image"},
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Child& want = expected[i];
        ASSERT_EQ(V_VT(&got[i]), VT_I4) << i;
        const ChildTarget target = accessibility::resolve_child(window->hwnd(), V_I4(&got[i]));
        ASSERT_TRUE(target.element) << i;
        const bool header = types::type_name(target.element->type_id()) == "GridViewColumnHeader";
        EXPECT_EQ(header ? column_of(target.element) : "", want.column) << i;
        VARIANT role;
        ASSERT_EQ(object->get_accRole(got[i], &role), S_OK) << i;
        EXPECT_EQ(V_I4(&role), want.role) << i;
        BSTR name = nullptr;
        ASSERT_EQ(object->get_accName(got[i], &name), S_OK) << i;
        EXPECT_EQ(take_text(name), want.name) << i;
    }
}

}  // namespace
