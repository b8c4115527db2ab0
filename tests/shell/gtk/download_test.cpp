// Files a page makes for the user: a blob: download of our own page goes through the save
// dialog (answered by the test with its folder and the suggested name) and lands whole at the
// chosen path, replacing an older file there; a download of anything else never starts.
#include <fstream>
#include <iterator>

#include "harness.hpp"

namespace {

using namespace gtk_test;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page saves `text` under `name` as the skins tab does: a blob and a link with "download".
std::string save_script(const std::string& name, const std::string& text) {
    return "const url = URL.createObjectURL(new Blob([" + base::Json(text).dump() +
           "], {type: 'text/plain;charset=utf-8'}));\n"
           "const a = document.createElement('a'); a.href = url; a.download = " + base::Json(name).dump() + ";\n"
           "document.body.appendChild(a); a.click(); a.remove(); return 1;";
}

bool no_partial_files(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".part") return false;
    }
    return true;
}

TEST(GtkDownloads, APageBlobIsSavedWhereTheDialogAnswers) {
    SKIP_WITHOUT_PAGES();
    const fs::path folder = fresh_dir("downloads-saved");
    shell::gtk::GtkOptions options;
    options.save_folder = folder;
    TestApp t("download", {window_config("main")}, shell::Builder(), std::nullopt, {}, options);
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));

    const fs::path target = folder / "skin-tyrannosaurus.xkqskin";
    {
        std::ofstream old(target);
        old << "an older skin code";
    }
    const std::string code = "XKQ1.ñandú-🦖.eyJzcGVjaWVzIjoidHlyYW5ub3NhdXJ1cyJ9";
    ASSERT_TRUE(eval(*main, save_script("skin-tyrannosaurus.xkqskin", code)));
    EXPECT_TRUE(pump_until([&] { return read_file(target) == code; })) << read_file(target);
    pump_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(no_partial_files(folder));

    // A name with folders in it keeps only its last part.
    ASSERT_TRUE(eval(*main, save_script("../escape.xkqskin", "x")));
    EXPECT_TRUE(pump_until([&] { return fs::exists(folder / "escape.xkqskin"); }));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.xkqskin"));
    remove_dir(folder);
}

TEST(GtkDownloads, DownloadsOfOtherAddressesNeverStart) {
    SKIP_WITHOUT_PAGES();
    const fs::path folder = fresh_dir("downloads-refused");
    shell::gtk::GtkOptions options;
    options.save_folder = folder;
    TestApp t("download-refused", {window_config("main")}, shell::Builder(), std::nullopt, {}, options);
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    ASSERT_TRUE(eval(*main, "const a = document.createElement('a'); a.href = 'data:text/plain,hello'; "
                            "a.download = 'data.txt'; document.body.appendChild(a); a.click(); return 1;"));
    pump_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fs::is_empty(folder));
    remove_dir(folder);
}

}  // namespace
