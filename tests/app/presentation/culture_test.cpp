// Culture names read from Windows. The texts asserted here are the ones
// Wine 8 delivers; where Windows' own differ, the comment says so.

#include "app/presentation/culture.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using culture::CultureInfo;

TEST(Culture, FromAnLcid) {
    const auto english = culture::culture_from_lcid(0x0409);
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(english->Name, "en-US");
    EXPECT_EQ(english->TwoLetterIsoLanguageName, "en");
    EXPECT_EQ(english->EnglishName, "English (United States)");
    EXPECT_EQ(english->NativeName, "English (United States)");
    EXPECT_FALSE(english->DisplayName.empty());

    const auto german = culture::culture_from_lcid(0x0407);
    ASSERT_TRUE(german.has_value());
    EXPECT_EQ(german->Name, "de-DE");
    EXPECT_EQ(german->TwoLetterIsoLanguageName, "de");
    EXPECT_EQ(german->EnglishName, "German (Germany)");
    EXPECT_EQ(german->NativeName, "Deutsch (Deutschland)");

    // A 16-bit language id, as GetUserDefaultUILanguage gives it, is an LCID.
    const auto japanese = culture::culture_from_lcid(std::uint16_t{0x0411});
    ASSERT_TRUE(japanese.has_value());
    EXPECT_EQ(japanese->Name, "ja-JP");
    EXPECT_EQ(japanese, CultureInfo::from_name("ja-JP"));

    EXPECT_EQ(culture::culture_from_lcid(0x1234), std::nullopt);  // no such language
    EXPECT_EQ(culture::culture_from_lcid(0x007F), std::nullopt);  // the invariant locale has an empty name
}

TEST(Culture, AnUnknownNameKeepsItsNameAndNothingElse) {
    // (The empty name is not unknown: it names the invariant locale.)
    for (const std::string name : {"xx-YY", "not a locale name", "de-DE-x-\xC3\xA9"}) {
        const CultureInfo unknown = CultureInfo::from_name(name);
        EXPECT_EQ(unknown.Name, name);
        EXPECT_EQ(unknown.TwoLetterIsoLanguageName, "") << name;
        EXPECT_EQ(unknown.EnglishName, "") << name;
        EXPECT_EQ(unknown.NativeName, "") << name;
        EXPECT_EQ(unknown.DisplayName, "") << name;
    }
    EXPECT_EQ(culture::locale_info("xx-YY", culture::native_display_name_field), "");
}

TEST(Culture, ParentCulturesThroughTheLocalesParentName) {
    struct Case {
        std::string name;
        std::string parent;
        std::string parent_native_name;
        std::string native_name;
    };
    const Case cases[] = {
        {"de-DE", "de", "Deutsch", "Deutsch (Deutschland)"},
        {"en-GB", "en", "English", "English (United Kingdom)"},
        {"fr-FR", "fr", "fran\xC3\xA7" "ais", "fran\xC3\xA7" "ais (France)"},
        {"ja-JP", "ja", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)"},
        {"zh-CN", "zh-Hans", "\xE4\xB8\xAD\xE6\x96\x87 (\xE7\xAE\x80\xE4\xBD\x93)",
         "\xE4\xB8\xAD\xE6\x96\x87 (\xE7\xAE\x80\xE4\xBD\x93, \xE4\xB8\xAD\xE5\x9B\xBD)"},
        // A culture without a parent is its own parent.
        {"de", "de", "Deutsch", "Deutsch"},
    };
    for (const auto& c : cases) {
        const CultureInfo culture = CultureInfo::from_name(c.name);
        EXPECT_EQ(culture.NativeName, c.native_name) << c.name;
        const CultureInfo parent = culture::parent_culture(culture);
        EXPECT_EQ(parent.Name, c.parent) << c.name;
        EXPECT_EQ(parent.NativeName, c.parent_native_name) << c.name;
    }
    EXPECT_EQ(culture::locale_info("de-DE", culture::parent_field), "de");
}

// The language files are named after the native names of neutral cultures.
// Wine gives these names exactly; for "Norsk (bokmål)", "Suomi", "srpski",
// "ελληνικά", "Македонски", "中文(简体)" and "中文(繁體)" its data differs in
// case or spacing (for example "suomi", "中文 (简体)").
TEST(Culture, NativeNamesOfTheLanguageFiles) {
    struct Case {
        const char* culture;
        const char* native_name;
    };
    const Case cases[] = {
        {"cy", "Cymraeg"},
        {"de", "Deutsch"},
        {"en-GB", "English (United Kingdom)"},
        {"en", "English"},
        {"id", "Indonesia"},
        {"lb", "L\xC3\xAB" "tzebuergesch"},
        {"mt", "Malti"},
        {"ms", "Melayu"},
        {"nl", "Nederlands"},
        {"vi", "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"},
        {"tr", "T\xC3\xBCrk\xC3\xA7" "e"},
        {"ca", "catal\xC3\xA0"},
        {"da", "dansk"},
        {"es", "espa\xC3\xB1ol"},
        {"eu", "euskara"},
        {"fr", "fran\xC3\xA7" "ais"},
        {"hr", "hrvatski"},
        {"it", "italiano"},
        {"lv", "latvie\xC5\xA1u"},
        {"lt", "lietuvi\xC5\xB3"},
        {"hu", "magyar"},
        {"pl", "polski"},
        {"pt", "portugu\xC3\xAAs"},
        {"ro", "rom\xC3\xA2n\xC4\x83"},
        {"sk", "sloven\xC4\x8Dina"},
        {"sl", "sloven\xC5\xA1\xC4\x8Dina"},
        {"sv", "svenska"},
        {"is", "\xC3\xADslenska"},
        {"cs", "\xC4\x8D" "e\xC5\xA1tina"},
        {"be", "\xD0\xB1\xD0\xB5\xD0\xBB\xD0\xB0\xD1\x80\xD1\x83\xD1\x81\xD0\xBA\xD0\xB0\xD1\x8F"},
        {"bg", "\xD0\xB1\xD1\x8A\xD0\xBB\xD0\xB3\xD0\xB0\xD1\x80\xD1\x81\xD0\xBA\xD0\xB8"},
        {"ru", "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
        {"sr", "\xD1\x81\xD1\x80\xD0\xBF\xD1\x81\xD0\xBA\xD0\xB8"},
        {"uk", "\xD1\x83\xD0\xBA\xD1\x80\xD0\xB0\xD1\x97\xD0\xBD\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0"},
        {"he", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA"},
        {"ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9"},
        {"fa", "\xD9\x81\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C"},
        {"th", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
        {"ja", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"ko", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    };
    for (const auto& c : cases) EXPECT_EQ(CultureInfo::from_name(c.culture).NativeName, c.native_name) << c.culture;
}

}  // namespace
