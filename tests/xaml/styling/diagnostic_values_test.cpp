// Diagnostics quote the values they are about, and a theme is a user's
// file: a value of 100 KB must not make a message of 100 KB. Each message
// shortens the value as it does names and URIs, keeping its beginning and
// its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/templates.h"
#include "xaml/types/types.h"

namespace {

using namespace xaml;
using namespace xaml::test;

using DiagnosticValues = StylingTest;

// Longer than any name of the program, a valid XML name, and shown by its
// two ends.
const std::string& long_value() {
    static const std::string value = "Head" + std::string(100000, 'v') + "Tail";
    return value;
}

std::string with_value(std::string_view text) {
    std::string out = with_namespaces(text);
    for (std::size_t at = out.find("%v"); at != std::string::npos; at = out.find("%v", at + long_value().size()))
        out.replace(at, 2, long_value());
    return out;
}

// A message of a bounded size, that says what it is about and shows the
// value's beginning and end.
void expect_short(const std::string& message, std::string_view about) {
    EXPECT_LE(message.size(), 400u) << message.substr(0, 200);
    EXPECT_NE(message.find(about), std::string::npos) << message.substr(0, 200);
    EXPECT_NE(message.find("Headvvv"), std::string::npos) << message.substr(0, 200);
    EXPECT_NE(message.find("vvvTail"), std::string::npos) << message.substr(0, 200);
}

TEST_F(DiagnosticValues, LongValuesAreShortenedInEveryMessage) {
    binding::install_hooks();
    struct Case {
        const char* text;  // %v: the long value
        const char* about;
    };
    const Case cases[] = {
        // Read when the markup is parsed.
        {R"(<Border %ns% Width="%v"/>)", "cannot convert"},
        {R"(<Border %ns% Tag="{Binding %v"/>)", "unterminated markup extension"},
        {R"(<Border %ns% Tag="{x:Null} %v"/>)", "unexpected text after markup extension"},
        {R"(<Border %ns% Tag="{Binding Mode=%v}"/>)", "invalid"},
        {R"(<Border %ns% Tag="{Binding RelativeSource={RelativeSource Mode=%v}}"/>)", "invalid RelativeSource mode"},
        {R"(<Path %ns% Data="M0 0 L1 1 K%v"/>)", "unknown path command"},
        {R"(<Path %ns% Data="F7 M0 0 L1 1 %v"/>)", "fill rule"},
        {R"(<Border %ns% Child="%v"/>)", "is not valid here"},
        {R"(<ResourceDictionary %ns%><s:String x:Key="{Binding %v}">a</s:String></ResourceDictionary>)",
         "unsupported resource key"},
        // Found when it is applied.
        {R"(<StackPanel %ns%>%v</StackPanel>)", "in a panel"},
        {R"(<Border %ns%><Border.Resources>%v<s:String x:Key="k">a</s:String></Border.Resources></Border>)",
         "in resources"},
        {R"(<Border %ns% Tag="{StaticResource %v}"/>)", "StaticResource"},
        {R"(<Button %ns%><Button.Template><ControlTemplate><Border Tag="{TemplateBinding %v}"/></ControlTemplate></Button.Template></Button>)",
         "TemplateBinding"},
        {R"(<Border %ns% x:Name="%v"><Border.Style><Style>
  <Setter Property="Tag" Value="A"/>
  <Style.Triggers>
    <Trigger Property="Tag" Value="A"><Setter Property="Tag" Value="B"/></Trigger>
    <Trigger Property="Tag" Value="B"><Setter Property="Tag" Value="A"/></Trigger>
  </Style.Triggers>
</Style></Border.Style></Border>)",
         "kept changing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = node::parse_xaml(with_value(c.text));
        ASSERT_TRUE(parsed) << parsed.error().message.substr(0, 200);
        std::vector<Diagnostic> all = std::move(parsed->diagnostics);
        apply_view(parsed->root);
        for (Diagnostic& d : apply::take_diagnostics()) all.push_back(std::move(d));
        ASSERT_FALSE(all.empty());
        bool about = false;
        for (const Diagnostic& d : all) {
            EXPECT_LE(d.message.size(), 400u) << d.message.substr(0, 200);
            if (d.message.find(c.about) != std::string::npos) {
                about = true;
                expect_short(d.message, c.about);
            }
        }
        EXPECT_TRUE(about) << all.front().message.substr(0, 200);
    }

    // Styles and templates as a dictionary builds them, keeping their
    // diagnostics.
    const char* built[] = {
        R"(<Style %ns%><Setter Property="Tag" Value="{StaticResource %v}"/></Style>)",
        R"(<Style %ns%><Setter Property="%v"/></Style>)",
        R"(<Style %ns% TargetType="Button"><Style.Triggers><Trigger Property="%v" Value="1"/></Style.Triggers></Style>)",
        R"(<ControlTemplate %ns%><Border/><ControlTemplate.Triggers><Trigger Property="IsMouseOver" Value="True"><Setter TargetName="%v" Property="Tag" Value="1"/></Trigger></ControlTemplate.Triggers></ControlTemplate>)",
    };
    for (const char* text : built) {
        SCOPED_TRACE(text);
        const NodePtr node = parse_view(with_value(text));
        ASSERT_TRUE(node);
        std::vector<Diagnostic> diagnostics;
        if (types::type_kind(node->type) == TypeKind::Style)
            style::style_from_node(node, ApplicationResolver(), diagnostics);
        else
            style::template_from_node(node, ApplicationResolver(), diagnostics);
        ASSERT_EQ(diagnostics.size(), 1u);
        expect_short(diagnostics[0].message, "");
    }
}

// The errors that end a parse name the element or attribute concerned.
TEST_F(DiagnosticValues, LongNamesAreShortenedInErrorsOfTheXml) {
    const char* texts[] = {
        "<Border><%v></Border>",
        "<Border %v='1' %v='2'/>",
        "<Border><p:%v/></Border>",
        "<Border>&%v;</Border>",
        "<Border %v></Border>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto parsed = node::parse_xaml(with_value(text));
        ASSERT_FALSE(parsed);
        EXPECT_LE(parsed.error().message.size(), 400u) << parsed.error().message.substr(0, 200);
        EXPECT_NE(parsed.error().message.find("Headvvv"), std::string::npos) << parsed.error().message.substr(0, 200);
    }
}

}  // namespace
