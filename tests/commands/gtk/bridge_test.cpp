// The command catalogue behind the real bridge: a page's invoke reaches a built command and gets
// its record in declared order; a bad argument comes back as the exact rejection text.
#include <cstdlib>

#include "../../shell/gtk/harness.hpp"
#include "app/command_binding.hpp"
#include "state/app_state.hpp"

namespace {

using namespace gtk_test;

TEST(CommandsThroughTheBridge, BuiltCommandAnswersAndBadArgumentsReject) {
    SKIP_WITHOUT_PAGES();
    const auto data = fresh_dir("commands-bridge");
    // Set before the state is created and the app starts, so that folders looked up through these
    // variables fall inside the test's fresh directory. The final 1 replaces values inherited from
    // the environment.
    setenv("APPDATA", (data / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (data / "local").c_str(), 1);

    shell::Builder builder;
    builder.manage(thevorn_overlay_lib::state::AppState::create());
    builder.invoke_handler(thevorn_overlay_lib::app::app_command_handler());
    TestApp t("commands-bridge", {window_config("main")}, std::move(builder), data);
    auto main = t.app->window("main");
    // The script below needs a loaded page to import the bridge module into.
    ASSERT_TRUE(wait_loaded(*main));

    // Each expected rejection is caught and turned into {err: ...}; uncaught, the first one would
    // end the script and lose the other results.
    auto result = eval(*main, "const b = await import('" + bridge_module() + "');\n" + R"(
        const resolved = await b.invoke('resolve_coordinates',
                                        {text: 'Lat: -231654.353 Long: 52099.673 Alt: 1234.5'});
        return {
          keys: Object.keys(resolved).join(','),
          resolved,
          nothing: await b.invoke('resolve_coordinates', {text: '1234 5678'}),
          bad: await b.invoke('resolve_coordinates', {text: 5}).catch(e => ({err: e})),
          missing: await b.invoke('resolve_coordinates', {}).catch(e => ({err: e})),
        };)");
    ASSERT_TRUE(result) << result.error();
    const auto& r = *result;
    // Object.keys follows insertion order for such names, so this checks the order in which the
    // record was written.
    EXPECT_EQ(r["keys"], "xCm,yCm,px,py,inBounds");
    EXPECT_NEAR(r["resolved"]["px"].get<double>(), 3907.71, 0.01);
    EXPECT_NEAR(r["resolved"]["py"].get<double>(), 2629.10, 0.01);
    EXPECT_EQ(r["resolved"]["inBounds"], true);
    // Text without usable coordinates is a normal null answer, not a rejection.
    EXPECT_TRUE(r["nothing"].is_null());
    // A wrong type names the value found, while the absent key below gets a different ending.
    EXPECT_EQ(r["bad"]["err"],
              "invalid args `text` for command `resolve_coordinates`: invalid type: integer `5`, "
              "expected a string");
    EXPECT_EQ(r["missing"]["err"],
              "invalid args `text` for command `resolve_coordinates`: command resolve_coordinates "
              "missing required key text");
}

}  // namespace
