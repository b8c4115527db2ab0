#include "store/data_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace thevorn_overlay_lib::store;

// Sets or unsets the three root variables for one test and restores them afterwards.
class EnvGuard {
public:
    EnvGuard() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i]);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"APPDATA", "LOCALAPPDATA", "USERPROFILE",
                                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(DataDirs, RootsFollowTheVariablesInOrder) {
    using Opt = std::optional<std::string>;
    const Opt unset;
    struct Case {
        Opt appdata, localappdata, xdg_config, xdg_data, home, userprofile;
        std::string roaming, local;
    };
    const Case cases[] = {
        // The Windows variables come first, so tests and Wine can point the folders anywhere.
        {"/r", "/l", "/x/config", "/x/data", "/home/ana", "/p", "/r/TheVornZandriOverlay",
         "/l/TheVornZandriOverlay"},
        // Then the XDG folders.
        {unset, "/l", "/x/config", "/x/data", "/home/ana", "/p", "/x/config/TheVornZandriOverlay",
         "/l/TheVornZandriOverlay"},
        // Then their defaults under the home folder; an empty XDG variable counts as unset.
        {unset, unset, "", unset, "/home/ana", "/p", "/home/ana/.config/TheVornZandriOverlay",
         "/home/ana/.local/share/TheVornZandriOverlay"},
        // Without a home: the profile folder itself, the same for both roots.
        {unset, unset, unset, unset, unset, "/p", "/p/TheVornZandriOverlay",
         "/p/TheVornZandriOverlay"},
        // Nothing at all: the working directory.
        {unset, unset, unset, unset, unset, unset, "./TheVornZandriOverlay",
         "./TheVornZandriOverlay"},
        // Set but empty still counts as set: a relative product folder.
        {"", unset, "/x/config", unset, "/home/ana", "/p", "TheVornZandriOverlay",
         "/home/ana/.local/share/TheVornZandriOverlay"},
    };
    for (const auto& c : cases) {
        EnvGuard guard;
        EnvGuard::set("APPDATA", c.appdata);
        EnvGuard::set("LOCALAPPDATA", c.localappdata);
        EnvGuard::set("XDG_CONFIG_HOME", c.xdg_config);
        EnvGuard::set("XDG_DATA_HOME", c.xdg_data);
        EnvGuard::set("HOME", c.home);
        EnvGuard::set("USERPROFILE", c.userprofile);
        EXPECT_EQ(roaming_data_dir(), fs::path(c.roaming));
        EXPECT_EQ(local_data_dir(), fs::path(c.local));
        EXPECT_EQ(cache_dir(), fs::path(c.local) / "cache");
        EXPECT_EQ(basemap_dir(), fs::path(c.local) / "basemap" / "vornmaps");
    }
}

class EnsureDirs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ensure-dirs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        EnvGuard::set("APPDATA", (root_ / "roaming").string());
        EnvGuard::set("LOCALAPPDATA", (root_ / "local").string());
    }
    void TearDown() override { fs::remove_all(root_); }
    EnvGuard guard_;
    fs::path root_;
};

TEST_F(EnsureDirs, CreatesTheTreeAndIsIdempotent) {
    ASSERT_TRUE(ensure_app_dirs().has_value());
    ASSERT_TRUE(ensure_app_dirs().has_value());
    for (const char* sub : {"roaming/TheVornZandriOverlay/trails", "local/TheVornZandriOverlay/logs",
                            "local/TheVornZandriOverlay/cache", "local/TheVornZandriOverlay/basemap"}) {
        EXPECT_TRUE(fs::is_directory(root_ / sub)) << sub;
    }
    EXPECT_FALSE(fs::exists(basemap_dir()));  // the imagery folder is made by its writers
}

TEST_F(EnsureDirs, StopsAtTheFirstFailure) {
    fs::create_directories(root_ / "local");
    std::ofstream(root_ / "local" / "TheVornZandriOverlay") << "in the way";
    auto result = ensure_app_dirs();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(fs::is_directory(roaming_data_dir()));
    EXPECT_FALSE(fs::exists(roaming_data_dir() / "trails"));
}

}  // namespace
