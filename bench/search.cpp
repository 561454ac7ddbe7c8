// The window search's filter per keystroke: 500 windows' program texts
// made, titles and program texts lower-cased and matched against the typed
// words, against a plain lower-case substring scan of the same titles in
// the same run (the floor). The goal: within 3 times the floor (medians).
#include "bench.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/search/search_logic.h"

constexpr double goal = 3;

int main() {
    std::vector<std::string> titles;
    std::vector<std::string> names;  // the programs' display names
    std::vector<std::string> stems;  // their executables' file stems
    for (int i = 0; i < 500; ++i) {
        titles.push_back("Document " + std::to_string(i) + " - Some Editor With A Longer Title");
        names.push_back(i % 2 ? "Notepad" : "Text Editor");
        stems.push_back(i % 2 ? "notepad" : "editor");
    }
    const std::string typed = "editor 42";

    const bench::Figure floor = bench::run("plain lower-case scan of 500 titles", [&] {
        std::size_t found = 0;
        for (const std::string& title : titles) {
            std::string lower = title;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower.find("editor") != std::string::npos && lower.find("42") != std::string::npos) ++found;
        }
        bench::keep(found);
    });
    const bench::Figure search = bench::run("search filter over 500 windows (one keystroke)", [&] {
        const std::vector<std::string> words = search_window::search_words(typed);
        std::vector<std::string> texts;
        texts.reserve(titles.size());
        for (std::size_t i = 0; i < titles.size(); ++i)
            texts.push_back(
                search_window::match_text(titles[i], search_window::program_text(names[i], stems[i], false)));
        bench::keep(search_window::matching_entries(texts, words));
    }, floor);
    bench::Goals goals("search");
    goals.ratio_at_most("the filter per keystroke, to a plain scan of the titles", search, floor, goal);
    return goals.exit_code();
}
