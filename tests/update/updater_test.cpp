// The updater against the loopback update site in a temporary folder: the signed check, every
// way the site or a forger can fail the install, the swap, the start handshake and the
// roll-back. The program being replaced is a file of the test; the new one is update_payload.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "base/sha256.hpp"
#include "update/updater.hpp"
#include "update_site.hpp"

namespace {

namespace update = thevorn_overlay_lib::update;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thevorn_fakes::UpdateSiteFault;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An ELF header of this machine followed by padding up to `size` bytes.
std::string elf_of_size(std::size_t size) {
    std::string bytes = file_bytes(THEVORN_UPDATE_PAYLOAD).substr(0, 64);
    bytes.resize(size, '\0');
    return bytes;
}

class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "thevorn_update_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        exe_ = dir_ / "thevorn-overlay";
        original_ = "original program " + std::string(1000, 'o');
        write_bytes(exe_, original_);
        ::chmod(exe_.c_str(), 0755);
        payload_ = file_bytes(THEVORN_UPDATE_PAYLOAD);
        ASSERT_GT(payload_.size(), 1000000U);
        ASSERT_TRUE(site_.start());
        site_.offer("0.2.115", "0.2.0", payload_);
        ::unsetenv("UPDATE_PAYLOAD_MODE");
    }
    void TearDown() override {
        ::unsetenv("UPDATE_PAYLOAD_MODE");
        site_.stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    update::UpdaterConfig config() {
        update::UpdaterConfig c;
        c.platform_origin = site_.origin();
        c.tracker_origin = "https://tracker.example.com";
        auto key = base::parse_ed25519_public_key(site_.signer().public_key_base64());
        c.public_key = *key;
        c.exe_path = exe_;
        c.check_timeout = 3s;
        c.connect_timeout = 3s;
        c.stall_timeout = 1s;
        c.download_timeout = 20s;
        c.start_wait = 10s;
        c.before_relaunch = [this] { events_ += "release;"; };
        c.after_rollback = [this] { events_ += "retake;"; };
        c.leave = [this] { events_ += "leave;"; };
        return c;
    }
    std::string install(update::UpdaterConfig c) {
        update::Updater updater(std::move(c));
        auto result = updater.install_update();
        return result ? std::string("ok") : result.error();
    }
    std::string install() { return install(config()); }
    bool original_in_place() const { return file_bytes(exe_) == original_; }

    fs::path dir_;
    fs::path exe_;
    std::string original_;
    std::string payload_;
    thevorn_fakes::UpdateSite site_;
    std::string events_;
};

TEST_F(Updater, CheckReadsOnlyASignedManifest) {
    update::Updater updater(config());
    write_bytes(dir_ / "thevorn-overlay.exe.old", "left over");
    auto ok = updater.check_for_update();
    EXPECT_EQ(ok.error, std::nullopt);
    EXPECT_TRUE(ok.update_available);
    EXPECT_EQ(ok.latest_version, "0.2.115");
    EXPECT_EQ(ok.download_url, site_.origin() + thevorn_fakes::kUpdateDownloadPath);
    EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.old"));

    const std::pair<UpdateSiteFault, const char*> faults[] = {
        {UpdateSiteFault::Unsigned, "manifest-signature"},
        {UpdateSiteFault::OtherKey, "manifest-signature"},
        {UpdateSiteFault::Tampered, "manifest-signature"},
        {UpdateSiteFault::NotFound, "http-404 Not Found"},
        {UpdateSiteFault::ServerError, "http-500 Internal Server Error"},
    };
    for (const auto& [fault, expected] : faults) {
        site_.set_fault(fault);
        auto status = updater.check_for_update();
        EXPECT_EQ(status.error, expected);
        EXPECT_FALSE(status.update_available);
        EXPECT_FALSE(status.latest_version.has_value());
    }
    site_.set_fault(UpdateSiteFault::None);
    site_.set_manifest_body(R"({"minVersion":"0.2"})");
    EXPECT_TRUE(updater.check_for_update().error.value_or("").starts_with("json: "));

    update::UpdaterConfig unreachable = config();
    unreachable.platform_origin = "http://127.0.0.1:9";
    EXPECT_TRUE(update::Updater(unreachable).check_for_update().error.value_or("").starts_with("fetch-failed: "));
}

TEST_F(Updater, RefusedInstallsLeaveTheProgramAlone) {
    struct Case {
        UpdateSiteFault fault;
        std::string expected;  // the error, or its beginning when it ends in "…"
    };
    const std::vector<Case> cases = {
        {UpdateSiteFault::Tampered, "no-download-url"},
        {UpdateSiteFault::WrongSha256, "download-verify: sha256 does not match the manifest"},
        {UpdateSiteFault::WrongSize, "download-verify: …"},
        {UpdateSiteFault::Oversize, "download-verify: more than …"},
        {UpdateSiteFault::DownloadNotFound, "download-http-404 Not Found"},
        {UpdateSiteFault::RedirectElsewhere, "download-http-302 Found"},
    };
    for (const auto& c : cases) {
        site_.set_fault(c.fault);
        const auto error = install();
        if (c.expected.ends_with("…")) {
            EXPECT_TRUE(error.starts_with(c.expected.substr(0, c.expected.size() - 3))) << error;
        } else {
            EXPECT_EQ(error, c.expected);
        }
        EXPECT_TRUE(original_in_place());
        EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.old"));
        EXPECT_EQ(events_, "");
    }
}

TEST_F(Updater, OffersAndFilesTheInstallRefuses) {
    struct Case {
        std::string latest;
        std::optional<std::string> url;
        std::string bytes;
        std::string expected;
    };
    const std::string own = site_.origin() + thevorn_fakes::kUpdateDownloadPath;
    const std::string port = site_.origin().substr(site_.origin().rfind(':'));
    const std::vector<Case> cases = {
        {"0.2.114", std::nullopt, payload_, "already-current"},
        {"0.2.115", "https://127.0.0.1" + port + thevorn_fakes::kUpdateDownloadPath, payload_, "no-download-url"},
        {"0.2.115", "http://127.0.0.2" + port + thevorn_fakes::kUpdateDownloadPath, payload_, "no-download-url"},
        {"0.2.115", site_.origin(), payload_, "no-download-url"},
        {"0.2.115", std::nullopt, "MZ" + std::string(1100000, 'z'), "download-not-exe"},
        {"0.2.115", std::nullopt, elf_of_size(999999), "download-too-small:999999"},
        {"0.2.115", std::nullopt, "\x7f", "read-download: failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        site_.offer(c.latest, "0.2.0", c.bytes, c.url);
        EXPECT_EQ(install(), c.expected) << c.latest << " " << c.url.value_or("");
        EXPECT_TRUE(original_in_place());
    }
    // Exactly the minimum size passes the checks (and then starts, which this file cannot).
    site_.offer("0.2.115", "0.2.0", elf_of_size(1000000));
    EXPECT_TRUE(install().starts_with("relaunch: "));
    EXPECT_TRUE(original_in_place());
}

TEST_F(Updater, TheManifestMustNameDigestAndSizeWithinTheCap) {
    const std::string url = site_.origin() + thevorn_fakes::kUpdateDownloadPath;
    const std::string digest(64, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {R"({"latest":"0.2.115","minVersion":"0.2.0","downloadExe":")" + url + R"("})",
         "download-verify: the manifest names no sha256 and size"},
        {R"({"latest":"0.2.115","minVersion":"0.2.0","downloadExe":")" + url + R"(","sha256":")" + digest +
             R"(","size":268435457})",
         "download-verify: 268435457 bytes is over the 256 MiB limit"},
    };
    for (const auto& [body, expected] : cases) {
        site_.set_manifest_body(body);
        EXPECT_EQ(install(), expected);
        EXPECT_EQ(site_.downloads(), 0U);
        EXPECT_TRUE(original_in_place());
    }
}

TEST_F(Updater, AStalledDownloadFailsAndOneInstallRunsAtATime) {
    site_.set_fault(UpdateSiteFault::Hold);
    update::Updater updater(config());
    auto first = std::async(std::launch::async, [&] { return updater.install_update(); });
    std::this_thread::sleep_for(300ms);
    auto second = updater.install_update();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "update-in-progress");
    auto result = first.get();  // the stall limit ends it
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("download: ")) << result.error();
    EXPECT_TRUE(original_in_place());
    site_.release_all();
}

TEST_F(Updater, AFailedRenameKeepsTheOriginalProgram) {
    auto c = config();
    c.rename_file = [](const char*, const char*) {
        errno = EACCES;
        return -1;
    };
    const auto before = base::sha256_file(exe_);
    EXPECT_EQ(install(c), "rename-new: Permission denied");
    EXPECT_EQ(base::sha256_file(exe_), before);
    EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.old"));
    EXPECT_EQ(events_, "");
}

TEST_F(Updater, TheNewProgramStartsThenTheOldOneLeaves) {
    EXPECT_EQ(install(), "ok");
    EXPECT_EQ(events_, "release;leave;");
    EXPECT_EQ(file_bytes(exe_), payload_);
    EXPECT_EQ(file_bytes(dir_ / "thevorn-overlay.exe.old"), original_);
    EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.new"));
    EXPECT_TRUE(fs::exists(dir_ / "payload-started"));
    struct stat info {};
    ASSERT_EQ(::stat(exe_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755U);
}

TEST_F(Updater, ANewProgramThatDoesNotStartIsRolledBack) {
    for (const char* mode : {"exit", "silent"}) {
        events_.clear();
        ::setenv("UPDATE_PAYLOAD_MODE", mode, 1);
        auto c = config();
        c.start_wait = 2s;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(install(c), "relaunch: new version did not start") << mode;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        EXPECT_EQ(events_, "release;retake;");
        EXPECT_TRUE(original_in_place()) << mode;
        EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.old"));
        EXPECT_FALSE(fs::exists(dir_ / "payload-started"));
    }
}

TEST_F(Updater, NothingIsOfferedAfterOneDownload) {
    site_.offer_once(true);
    EXPECT_EQ(install(), "ok");
    update::Updater next(config());
    const auto status = next.check_for_update();
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_FALSE(status.update_available);
    EXPECT_FALSE(fs::exists(dir_ / "thevorn-overlay.exe.old"));
}

}  // namespace
