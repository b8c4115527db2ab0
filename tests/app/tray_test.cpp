/*
 * Checks the tray from its labels to its effect on the app, and the private folder used for its
 * icon. The tray is built through a factory passed to build_tray, so a test can hand in a headless
 * tray and keep a pointer to it, or return an error instead. Choices made on that tray then act on
 * the headless main window or on the quitting flag. That flag is shared by the whole process, so
 * the test that uses it sets it back. The folder test works on the real file system, under a
 * temporary directory.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/run.hpp"
#include "app/tray.hpp"
#include "headless_app.hpp"
#include "shell/tray.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using base::Json;

TEST(TrayLabels, EnglishOnlyForExactlyEn) {
    struct Case {
        const char* settings;
        app::TrayLabels labels;
    };
    const app::TrayLabels spanish{"Mostrar ventana", "Salir"};
    // Only the exact string "en" selects English. Another case, an array holding "en", a missing
    // key and settings that are not an object all give the Spanish labels.
    const Case cases[] = {
        {R"({"language": "en"})", {"Show window", "Quit"}},
        {R"({"language": "es"})", spanish},
        {R"({"language": "fr"})", spanish},
        {R"({"language": "EN"})", spanish},
        {R"({"language": ["en"]})", spanish},
        {R"({})", spanish},
        {R"([])", spanish},
    };
    for (const auto& c : cases) EXPECT_EQ(app::tray_menu_labels(Json::parse(c.settings)), c.labels) << c.settings;
}

TEST(Tray, MenuShowAndQuit) {
    auto started = app_test::start_headless_app();
    ASSERT_TRUE(started.app);
    shell::HeadlessTray* tray = nullptr;
    ASSERT_TRUE(app::build_tray(*started.app, [&tray](shell::App&) -> base::Result<std::unique_ptr<shell::Tray>> {
        auto made = std::make_unique<shell::HeadlessTray>();
        // build_tray takes ownership of the tray, so this pointer is the test's only way to reach
        // it. It stays valid as long as the app keeps the tray.
        tray = made.get();
        return std::unique_ptr<shell::Tray>(std::move(made));
    }));
    ASSERT_NE(tray, nullptr);
    ASSERT_EQ(tray->items().size(), 2u);
    EXPECT_EQ(tray->items()[0].id, "show");
    EXPECT_EQ(tray->items()[0].text, "Mostrar ventana");
    EXPECT_EQ(tray->items()[1].text, "Salir");
    EXPECT_EQ(tray->tooltip(), "The Vorn Zandri Overlay");

    auto* main = dynamic_cast<shell::headless::HeadlessWindow*>(started.app->window("main").get());
    ASSERT_TRUE(main->hide());
    main->minimized = true;
    tray->click();  // the icon's own activation chooses "show"
    EXPECT_TRUE(main->is_visible());
    EXPECT_FALSE(main->minimized);
    EXPECT_TRUE(main->focused);

    // Cleared first, so that the check after "other" proves an unknown id leaves the flag alone.
    app::set_quitting(false);
    tray->choose("other");
    EXPECT_FALSE(app::quitting());
    tray->choose("quit");
    EXPECT_TRUE(app::quitting());
    app::set_quitting(false);
    // The quit was posted to the loop; run it so the application is released.
    started.backend->run_pending();
}

TEST(Tray, AFailingTrayIsTheStartsError) {
    auto started = app_test::start_headless_app();
    auto built = app::build_tray(*started.app, [](shell::App&) -> base::Result<std::unique_ptr<shell::Tray>> {
        return base::fail("no tray here");
    });
    EXPECT_EQ(built.error(), "no tray here");
    // After a failed build the app holds no tray, not even a partly made one.
    EXPECT_EQ(app::app_tray(*started.app), nullptr);
}

TEST(TrayIconFolder, MadePrivateAndRefusedWhenNotAFolderOfOurs) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("thevorn-tray-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto folder = root / "tray";
    ASSERT_TRUE(shell::ensure_private_folder(folder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: all
    // for the owner, none for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::chmod(folder.c_str(), 0755);
    // The folder now exists with 0755, so this call has to tighten it back to 0700 instead of
    // accepting it as it is.
    ASSERT_TRUE(shell::ensure_private_folder(folder));
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A link in its place is not our folder.
    const auto link = root / "link";
    // The link's target has just been accepted, so the refusal below can come only from the link
    // itself.
    std::filesystem::create_directory_symlink(folder, link);
    EXPECT_FALSE(shell::ensure_private_folder(link));
    std::filesystem::remove_all(root);
}

}  // namespace
