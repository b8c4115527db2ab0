// The service's pages as cookie mode reads them: player page, map page, marker transform,
// markers answer, the Steam id in the sign-in cookie, numbers and stat texts.
#include "vornpilot/page_parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace thevorn_overlay_lib::vornpilot;

TEST(PageNumbers, StatTextsAndNumbers) {
    // Commas are dropped and the text is split at the slash, so this gives 1250 and 2000, while
    // raw keeps the text as it came.
    auto stat = parse_stat_value("1,250 / 2,000");
    EXPECT_EQ(stat.current, 1250.0);
    EXPECT_EQ(stat.max, 2000.0);
    EXPECT_EQ(stat.raw, "1,250 / 2,000");
    stat = parse_stat_value("75");
    EXPECT_EQ(stat.current, 75.0);
    EXPECT_FALSE(stat.max);
    stat = parse_stat_value("a/b");
    EXPECT_FALSE(stat.current);
    EXPECT_FALSE(stat.max);
    EXPECT_EQ(stat.raw, "a/b");
    // What follows the second slash is ignored: the 3 is not read.
    stat = parse_stat_value("1/2/3");
    EXPECT_EQ(stat.current, 1.0);
    EXPECT_EQ(stat.max, 2.0);
    EXPECT_EQ(parse_page_number("-1.5e3"), -1500.0);
    EXPECT_TRUE(std::isinf(*parse_page_number("Infinity")));
    EXPECT_TRUE(std::isnan(*parse_page_number("NaN")));
    // The whole text has to be a number. A unit, a lone sign or an unfinished exponent gives no
    // value, not the part that could be read.
    for (const char* bad : {"", ".", "1 2", "12kg", "1e", "+", "0x10"}) EXPECT_FALSE(parse_page_number(bad)) << bad;
}

TEST(StatsPage, LabelsQuestsAndFirstHeading) {
    const char* page = R"(<html><body>
        <h1></h1><h1>Later</h1>
        <span>Offline</span><span>Online</span>
        <div><span>Growth</span><span>no value here</span></div>
        <div><span>Growth</span><b><span class="x font-medium">100%%</span></b></div>
        <div><span>Health</span><span class="font-medium">1,250 / 2,000</span></div>
        <section><h3>Prime progress</h3><ul>
          <li><svg class="lucide lucide-check-circle"></svg>Complete a migration</li>
          <li>No icon</li>
          <li><svg></svg><svg class="lucide-check"></svg>First svg has no class</li>
        </ul></section>
        <section><h2>Prime progress</h2><ul><li>second list</li></ul></section>
        </body></html>)";
    const auto panel = parse_stats_page(page);
    // The first h1 is empty and the search does not go on to "Later", so there is no name, and
    // without one the weight stays empty too.
    EXPECT_FALSE(panel.dinoName);
    EXPECT_FALSE(panel.weightKg);
    EXPECT_EQ(panel.online, false);
    // The first Growth label has no font-medium value beside it, so reading goes on to the second,
    // whose value sits one element deeper, inside the b.
    EXPECT_EQ(panel.growth, "100%%");
    EXPECT_EQ(panel.growthPct, 100.0);
    EXPECT_EQ(panel.health->current, 1250.0);
    EXPECT_FALSE(panel.hunger);
    // Three items come from the list under the h3; the one under the h2 adds nothing.
    ASSERT_EQ(panel.primeQuests.size(), 3u);
    EXPECT_TRUE(panel.primeQuests[0].completed);
    EXPECT_FALSE(panel.primeQuests[1].completed);
    // The check mark counts on the first svg of an item. Here that one has no class, so the
    // lucide-check on the second is not seen.
    EXPECT_FALSE(panel.primeQuests[2].completed);
    EXPECT_EQ(panel.primeQuests[0].text, "Complete a migration");

    const auto growth = [](const char* text) {
        return parse_stats_page(std::string("<div><span>Growth</span><span class=\"font-medium\">") + text + "</span></div>");
    };
    EXPECT_EQ(growth("87.5%").growthPct, 87.5);
    // A blank before the percent sign leaves growthPct empty, though the text is kept.
    EXPECT_FALSE(growth("87.5 %").growthPct);
    EXPECT_EQ(growth("87.5 %").growth, "87.5 %");
    const auto named = parse_stats_page("<h1> Allosaurus </h1>");
    EXPECT_EQ(named.dinoName, "Allosaurus");
    EXPECT_TRUE(named.weightKg);
}

TEST(StatsPage, DeepDocumentsDoNotExhaustTheStack) {
    std::string deep;
    // Deep enough for a recursive free or walk to overflow a thread's stack.
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    // The label sits inside all the unclosed divs, so the value is found only if the walk gets to
    // the bottom.
    deep += "<span>Growth</span><span class=\"font-medium\">5%</span>";
    const auto panel = parse_stats_page(deep);
    EXPECT_EQ(panel.growthPct, 5.0);
}

TEST(MapPage, MarkerViewBoxAndDisabled) {
    auto page = [](const char* transform, const char* view_box) {
        return std::string("<svg viewBox=\"") + view_box + "\"><g><polygon transform=\"" + transform +
               "\"></polygon><text>You</text></g></svg>";
    };
    auto map = parse_map_page(page("translate(512.5, -40) rotate(270)", "0 0 1000 1000"));
    EXPECT_EQ(map.x, 512.5);
    EXPECT_EQ(map.y, -40.0);
    EXPECT_EQ(map.headingDeg, 270.0);
    map = parse_map_page(page("translate(250 750)", "0 0 1000 1000"));
    EXPECT_FALSE(map.headingDeg);
    // 250 in a width of 1000 is 25 percent, and 750 in the height is 75.
    EXPECT_EQ(map.pctX, 25.0);
    EXPECT_EQ(map.pctY, 75.0);
    // A viewBox separated by commas is not read, and without it no percentage can be worked out.
    map = parse_map_page(page("translate(250 750)", "0,0,1000,1000"));
    EXPECT_FALSE(map.viewBox);
    EXPECT_FALSE(map.pctX);
    // A width of 0 cannot be divided by: the box is kept as read, but pctX stays empty.
    map = parse_map_page(page("translate(250 750)", "0 0 0 1000"));
    EXPECT_TRUE(map.viewBox);
    EXPECT_FALSE(map.pctX);
    map = parse_map_page(page("rotate(90)", "0 0 1000 1000"));
    EXPECT_FALSE(map.x);
    // The notice is found whatever its capitals, and it wins over the marker: x stays empty
    // despite the translate.
    map = parse_map_page("<p>The live Map Is Disabled</p><svg><g><polygon transform=\"translate(1 2)\"/><text>You</text></g></svg>");
    EXPECT_TRUE(map.mapDisabled);
    EXPECT_FALSE(map.x);
}

TEST(MarkersAnswer, ChoosesThePlayersMarker) {
    const std::optional<std::string> nobody = std::string("nobody");
    auto read = [](const char* body, const std::optional<std::string>& steam) { return read_marker_answer(body, steam); };
    // Two layers come back: an error for an answer that cannot be read, and inside a good one an
    // empty position when there is no marker to show. "ok":false is the second kind.
    EXPECT_EQ(*read(R"({"ok":false,"markers":[{"x":1,"y":2}]})", std::nullopt), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true})", std::nullopt).error(), "no markers array");
    EXPECT_FALSE(read("not json", std::nullopt).has_value());
    auto you = read(R"({"ok":true,"markers":[{"label":"Friend","x":9,"y":9},{"label":"You","x":1,"y":2}]})", nobody);
    EXPECT_EQ(**you, (MarkerPosition{1, 2, std::nullopt}));
    // A lone marker is taken without a label or an id. The heading is yaw plus 90, brought into 0
    // to 360: -100 gives -10, so 350.
    auto single = read(R"({"ok":true,"markers":[{"x":3,"y":4,"yaw":-100}]})", std::nullopt);
    EXPECT_EQ(**single, (MarkerPosition{3, 4, 350.0}));
    // With two markers and nothing to tell them apart, none is chosen.
    auto two = read(R"({"ok":true,"markers":[{"x":3,"y":4},{"x":5,"y":6}]})", std::nullopt);
    EXPECT_EQ(*two, std::nullopt);
    // A matching steamId goes before the "You" label. Its yaw of 270 plus 90 is 360, which is
    // written as 0.
    auto by_id = read(R"({"ok":true,"markers":[{"label":"You","x":1,"y":2},{"steamId":"s","x":7,"y":8,"yaw":270}]})",
                      std::string("s"));
    EXPECT_EQ(**by_id, (MarkerPosition{7, 8, 0.0}));
}

TEST(SignInCookie, SteamIdAndLoggedInPages) {
    // {"steamId":"42"} is eyJzdGVhbUlkIjoiNDIifQ in URL-safe base64.
    EXPECT_EQ(steam_id_from_cookie("a=b; vornpilot_player=h.eyJzdGVhbUlkIjoiNDIifQ.s"), "42");
    // The id comes from the middle of the three parts between dots, with or without base64
    // padding.
    EXPECT_EQ(steam_id_from_cookie("vornpilot_player=h.eyJzdGVhbUlkIjoiNDIifQ==.s"), "42");
    EXPECT_FALSE(steam_id_from_cookie("other=h.eyJzdGVhbUlkIjoiNDIifQ.s"));
    EXPECT_FALSE(steam_id_from_cookie("vornpilot_player=nodot"));
    EXPECT_FALSE(steam_id_from_cookie("vornpilot_player=h.!!!.s"));
    EXPECT_TRUE(is_logged_in_page("<script>var personaName='x'</script>"));
    EXPECT_TRUE(is_logged_in_page("<a href=\"/api/player/logout\">"));
    EXPECT_FALSE(is_logged_in_page("<h1>Sign in</h1>"));
}

}  // namespace
