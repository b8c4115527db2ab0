/*
 * Gives a map-data test an empty data folder of its own and lets it read back, as plain text, what
 * a refresh reported and logged. The fixture points the environment at that folder, and the path
 * helpers ask the store for its directories, so a test looks where the store's own path functions
 * point. Events arrive as JSON under a name, are turned back into typed structs and are kept both
 * as text lines and as structs under one mutex, since a refresh may report from another thread. A
 * test that starts such a refresh waits for the finished count before it reads the lists.
 */
#pragma once
// Shared by the map-data tests: a fresh data folder per test, recorded fetch events, captured
// log lines, and file helpers.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/log.hpp"
#include "mapdata/fetch_events.hpp"
#include "store/data_dirs.hpp"

namespace mapdata_test {

namespace fs = std::filesystem;
using thevorn_overlay_lib::mapdata::FetchFinished;
using thevorn_overlay_lib::mapdata::FetchProgress;

// An unreadable file gives a marker text, not an exception or an empty string, so a comparison
// with real content fails and shows why.
inline std::string read_text(const fs::path& path) {
    auto bytes = base::read_file(path);
    return bytes ? *bytes : std::string("<unreadable>");
}

// Parent folders are made first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text can be read back right after the call.
inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string fixture(const std::string& relative) {
    return read_text(fs::path(THEVORN_TEST_DATA_DIR) / relative);
}

// APPDATA and LOCALAPPDATA point into a fresh folder; the site overrides are cleared.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, the suite and test names keep tests
        // of one process apart: process 42 running RefreshTest.Foo gets
        // mapdata-42-RefreshTest-Foo.
        root_ = fs::temp_directory_path() /
                ("mapdata-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run may still be here.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
        ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
        // The environment belongs to the whole process, so a value set by an earlier test would
        // still hold; a test that needs an override sets it after this.
        for (const char* name : {"THEVORN_COMMUNITY_MAP_URL", "THEVORN_MAP_DATA_URL", "THEVORN_IMAGERY_URL"}) {
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path local() const { return thevorn_overlay_lib::store::local_data_dir(); }
    fs::path cache() const { return thevorn_overlay_lib::store::cache_dir(); }
    fs::path imagery() const { return thevorn_overlay_lib::store::basemap_dir(); }

    fs::path root_;
};

// Records every event in order as text, e.g. "progress map-data.js 2/6 done" or
// "finished ok=1 basemap=1 pois=1".
class RecordingEvents final : public thevorn_overlay_lib::store::PageEvents {
public:
    void emit(std::string_view name, const base::OrderedJson& payload) override { emit_direct(name, payload); }
    void emit(std::string_view name, const base::Json& payload) override { emit_direct(name, base::OrderedJson(payload)); }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override {
        const auto text = [&](const char* key) { return payload[key].get<std::string>(); };
        const auto error = [&] {
            // A JSON null means no error and becomes an empty optional.
            return payload["error"].is_null() ? std::nullopt : std::optional<std::string>(text("error"));
        };
        if (name == thevorn_overlay_lib::mapdata::kProgressEvent) {
            progress({text("file"), payload["index"].get<std::uint64_t>(), payload["total"].get<std::uint64_t>(),
                      text("status"), error()});
        } else if (name == thevorn_overlay_lib::mapdata::kFinishedEvent) {
            finished({payload["ok"].get<bool>(), payload["basemapOk"].get<bool>(), payload["poisOk"].get<bool>(), error()});
        } else {
            // Locked only in this branch: progress() and finished() take the same mutex
            // themselves, and it cannot be locked twice by one thread.
            std::lock_guard lock(mutex_);
            lines_.push_back("event " + std::string(name));
        }
    }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

    void progress(const FetchProgress& p) {
        std::lock_guard lock(mutex_);
        std::string line = "progress " + p.file + " " + std::to_string(p.index) + "/" + std::to_string(p.total) +
                           " " + p.status;
        // Only a mark goes into the line, so expected lines do not depend on the wording; the
        // error text stays in the struct.
        if (p.error) line += " !";
        lines_.push_back(line);
        progress_.push_back(p);
        changed_.notify_all();
    }
    void finished(const FetchFinished& f) {
        std::lock_guard lock(mutex_);
        lines_.push_back("finished ok=" + std::to_string(f.ok) + " basemap=" + std::to_string(f.basemap_ok) +
                         " pois=" + std::to_string(f.pois_ok) + (f.error ? " error" : ""));
        finished_.push_back(f);
        changed_.notify_all();
    }
    // True once at least that many end events have come, false when the wait runs out. The
    // condition is checked before sleeping, so events from before the call count too.
    bool wait_finished(std::size_t count, std::chrono::seconds wait = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return finished_.size() >= count; });
    }
    // This and the two getters below return copies made under the lock, so a test can walk them
    // while a worker adds more.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<FetchProgress> progress_events() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<FetchFinished> finished_events() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<FetchProgress> progress_;
    std::vector<FetchFinished> finished_;
};

// Log records of every target while alive, in the process's log format.
class LogCapture {
public:
    LogCapture() {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        base::log::add_sink(sink_);
    }
    // The sink has to be off the logger before the members go, or a later record would be written
    // to a destroyed stream.
    ~LogCapture() { base::log::remove_sink(sink_); }
    std::string text() {
        sink_->flush();
        return stream_.str();
    }
    // A record of that level ("info", "warning") whose message contains `message`.
    bool has(const std::string& level, const std::string& message) {
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("[" + level + "]") != std::string::npos && line.find(message) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Declared before the sink, which keeps a reference to it, so it is built first and destroyed
    // last.
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace mapdata_test
