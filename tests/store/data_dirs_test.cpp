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
    static constexpr const char* kNames[] = {"APPDATA", "LOCALAPPDATA", "USERPROFILE"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(DataDirs, RootsFollowTheVariablesInOrder) {
    struct Case {
        std::optional<std::string> appdata, localappdata, userprofile;
        std::string roaming, local;
    };
    const Case cases[] = {
        {"/r", "/l", "/home/ana", "/r/TheVornZandriOverlay", "/l/TheVornZandriOverlay"},
        {std::nullopt, "/l", "/home/ana", "/home/ana/TheVornZandriOverlay",
         "/l/TheVornZandriOverlay"},
        {std::nullopt, std::nullopt, "/home/ana", "/home/ana/TheVornZandriOverlay",
         "/home/ana/TheVornZandriOverlay"},
        {std::nullopt, std::nullopt, std::nullopt, "./TheVornZandriOverlay",
         "./TheVornZandriOverlay"},
        // Set but empty still counts as set: a relative product folder.
        {"", std::nullopt, "/home/ana", "TheVornZandriOverlay", "/home/ana/TheVornZandriOverlay"},
    };
    for (const auto& c : cases) {
        EnvGuard guard;
        EnvGuard::set("APPDATA", c.appdata);
        EnvGuard::set("LOCALAPPDATA", c.localappdata);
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
