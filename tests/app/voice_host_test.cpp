// The voice host's supervisor in the core: without a host program voice stays unavailable; a
// host is started with the page's choices in its page address, gets its page over the socket,
// is asked to leave once its engine is idle again, and its end is told to the pages with the
// reason the pages act on. Stand-in hosts are small shell scripts speaking the socket's lines.
#include "app/voice_host.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../store/store_test_support.hpp"
#include "app/app_config.hpp"
#include "base/json.hpp"
#include "shell/app.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/headless/backend.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
namespace fs = std::filesystem;
using shell::headless::HeadlessBackend;

// One line a host sends: its engine's store, emitted to every page as the real page does.
std::string state_line(int call, bool active) {
    const auto message = shell::bridge::encode_message(
        "plugin:event|emit", {{"event", "voice://host-state"}, {"payload", {{"active", active}, {"connecting", false}}}});
    return base::Json{{"call", call}, {"message", message}}.dump();
}

class VoiceHostSupervisor : public store_test::TempProfile {
protected:
    void SetUp() override {
        TempProfile::SetUp();
        shell::Context context;
        context.permissions = app::app_permissions();
        context.webview_data_dir = root() / "webview";
        auto owned = std::make_unique<HeadlessBackend>();
        backend_ = owned.get();
        app_ = *shell::Builder().build(std::move(context), std::move(owned));
        ASSERT_TRUE(app_->start());
        app_->listen("voice://host-ended", [this](const base::Json& payload) { ended_.push_back(payload); });
    }
    void TearDown() override {
        host_.reset();
        app_.reset();
        TempProfile::TearDown();
    }

    // A stand-in host: records its arguments, then runs `body` (sh) with the socket on fd 3.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path path = root() / name;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (root() / (name + ".args")).string() << "'\n"
                            << body;
        ::chmod(path.c_str(), 0700);
        return path.string();
    }
    std::string args_of(const std::string& name) {
        std::ifstream in(root() / (name + ".args"));
        return {std::istreambuf_iterator<char>(in), {}};
    }

    bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            backend_->run_pending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::App> app_;
    std::shared_ptr<app::VoiceHostServices> host_;
    std::vector<base::Json> ended_;
};

TEST_F(VoiceHostSupervisor, WithoutAHostProgramVoiceIsUnavailable) {
    for (const std::string& program : std::vector<std::string>{"", (root() / "no-such-host").string()}) {
        host_ = app::make_voice_host(app_, program);
        EXPECT_EQ(host_->available(), !program.empty()) << program;
        const auto started = host_->start({});
        ASSERT_FALSE(started) << program;
        EXPECT_EQ(started.error(), "voice-host-unavailable");
        EXPECT_FALSE(host_->running());
    }
    EXPECT_TRUE(ended_.empty());
}

TEST_F(VoiceHostSupervisor, AHostThatEndsWithoutAWordCouldNotStart) {
    host_ = app::make_voice_host(app_, script("silent", "exit 0\n"));
    ASSERT_TRUE(host_->start({}));
    EXPECT_TRUE(host_->running());
    ASSERT_TRUE(wait_until([&] { return !ended_.empty(); }));
    EXPECT_EQ(ended_, (std::vector<base::Json>{{{"reason", "unavailable"}}}));
    EXPECT_FALSE(host_->running());
    // The pages learn it; the next start tries again.
    ASSERT_TRUE(host_->start({}));
    ASSERT_TRUE(wait_until([&] { return ended_.size() == 2; }));
}

TEST_F(VoiceHostSupervisor, AnIdleEngineIsAskedToLeaveAndADroppedOneIsReported) {
    // Connected, then idle: the core sends the quit line and the host leaves.
    const std::string polite = "printf '%s\\n%s\\n' '" + state_line(1, true) + "' '" + state_line(2, false) +
                               "' >&3\nwhile IFS= read -r line <&3; do case \"$line\" in *'\"quit\"'*) exit 0;; esac; done\nexit 9\n";
    host_ = app::make_voice_host(app_, script("polite", polite));
    ASSERT_TRUE(host_->start({"vad", "mic 1/é", "default"}));
    ASSERT_TRUE(wait_until([&] { return !ended_.empty(); }));
    EXPECT_EQ(ended_.back(), (base::Json{{"reason", "done"}}));
    EXPECT_FALSE(host_->running());
    const std::string args = args_of("polite");
    EXPECT_NE(args.find("--socket-fd\n3\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--page\n/voice.html?mode=vad&input=mic%201%2F%C3%A9&output=default\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--profile\n" + (root() / "webview" / "voice-host").string() + "\n"), std::string::npos) << args;

    // Connected, then gone without being asked: the connection dropped.
    host_ = app::make_voice_host(app_, script("dropped", "printf '%s\\n' '" + state_line(1, true) + "' >&3\nsleep 0.2\nexit 3\n"));
    ASSERT_TRUE(host_->start({}));
    ASSERT_TRUE(wait_until([&] { return ended_.size() == 2; }));
    EXPECT_EQ(ended_.back(), (base::Json{{"reason", "exited"}}));
}

TEST_F(VoiceHostSupervisor, WhenTheProgramQuitsAHostLeavesWhenAskedOrIsEnded) {
    const auto pid_of = [&](const std::string& name) {
        std::ifstream in(root() / (name + ".pid"));
        pid_t pid = -1;
        in >> pid;
        return pid;
    };
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0; };
    const std::string polite = "echo $$ > '" + (root() / "polite.pid").string() + "'\nprintf '%s\\n' '" + state_line(1, true) +
                               "' >&3\nwhile IFS= read -r line <&3; do case \"$line\" in *'\"quit\"'*) exit 0;; esac; done\n";
    const std::string stubborn = "echo $$ > '" + (root() / "stubborn.pid").string() + "'\nprintf '%s\\n' '" + state_line(1, true) +
                                 "' >&3\nexec sleep 60 3<&-\n";
    for (const auto& [name, body] : {std::pair{std::string("polite"), polite}, std::pair{std::string("stubborn"), stubborn}}) {
        host_ = app::make_voice_host(app_, script(name, body));
        ASSERT_TRUE(host_->start({}));
        ASSERT_TRUE(wait_until([&] { return pid_of(name) > 0; })) << name;
        const auto began = std::chrono::steady_clock::now();
        host_->end();
        EXPECT_FALSE(host_->running()) << name;
        ASSERT_TRUE(wait_until([&] { return gone(pid_of(name)); }, std::chrono::seconds(10))) << name;
        const auto took = std::chrono::steady_clock::now() - began;
        if (name == "polite") {
            EXPECT_LT(took, std::chrono::seconds(2)) << "asked, it left";
        }
    }
    // Nothing is reported to pages of a program that quits.
    EXPECT_TRUE(ended_.empty());
}

TEST(VoiceHostPage, TheChoicesThatAreSetAndSoundGoInTheAddress) {
    struct Case {
        app::VoiceChoices choices;
        const char* page;
    };
    const Case cases[] = {
        {{}, "/voice.html"},
        {{"open", "", ""}, "/voice.html?mode=open"},
        {{"loud", "default", ""}, "/voice.html?input=default"},
        {{"ptt", "a&b=c", "x?y#z"}, "/voice.html?mode=ptt&input=a%26b%3Dc&output=x%3Fy%23z"},
        {{"PTT", std::string(257, 'a'), "ok"}, "/voice.html?output=ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::voice_host_page(c.choices), c.page) << c.page;
}

}  // namespace
