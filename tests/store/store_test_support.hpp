/*
 * Gives each test its own profile by pointing three environment variables below a directory that
 * SetUp makes and TearDown deletes, so code that looks up those variables works on files of that
 * test alone. The text helpers move whole files as raw bytes, which keeps comparisons exact. The
 * log sink and the event recorder store what they receive under a mutex and hand out copies, so a
 * test can look at them while other threads still add entries.
 */
#pragma once
// Shared pieces of the store tests: a throw-away profile folder, captured log lines and a
// recording stand-in for the shell's event side.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "store/page_events.hpp"
#include "telemetry/counters.hpp"

namespace store_test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does; check existence
// separately where the difference matters.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& path, const std::string& text) {
    // Lets a test write into a profile whose folders do not exist yet; folders already there are
    // no error.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Points APPDATA, LOCALAPPDATA and USERPROFILE at a fresh temporary folder.
class TempProfile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so the string must be writable and names the real
        // folder only after the call.
        std::string pattern = (fs::temp_directory_path() / "thevorn_store_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
        ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
        ::setenv("USERPROFILE", (root_ / "profile").c_str(), 1);
    }
    void TearDown() override {
        // With an error code, a folder that cannot be deleted does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path roaming() const { return root_ / "roaming" / "TheVornZandriOverlay"; }
    // A sibling of roaming(), not a folder inside it, though both lie under the same APPDATA.
    fs::path shared_hotkeys() const { return root_ / "roaming" / "TheVornOverlay" / "hotkeys.json"; }
    fs::path root() const { return root_; }

    // Entries of `folder` whose names start with `prefix`.
    static std::vector<fs::path> entries_starting(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> found;
        std::error_code ec;
        // With an error code a missing folder gives an empty range and so an empty result. The
        // order of entries is unspecified.
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename().string().starts_with(prefix)) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

private:
    fs::path root_;
};

// Collects formatted messages of every logger for the life of the object.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { base::log::add_sink(sink_); }
    ~LogCapture() { base::log::remove_sink(sink_); }
    // A copy's destructor would detach the shared sink while the first object still captures.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> at_level(spdlog::level::level_enum level) const {
        std::lock_guard lock(sink_->records_mutex);
        std::vector<std::string> out;
        for (const auto& [lvl, text] : sink_->records) {
            // The level must match exactly: asking for warnings leaves out errors.
            if (lvl == level) out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> warnings() const { return at_level(spdlog::level::warn); }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        // base_sink serialises writers with its own mutex; this one also covers the reader in
        // at_level.
        mutable std::mutex records_mutex;
        std::vector<std::pair<spdlog::level::level_enum, std::string>> records;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(records_mutex);
            // The payload is a view into the logger's buffer, valid only during this call, so the
            // text is copied.
            records.emplace_back(msg.level, std::string(msg.payload.begin(), msg.payload.end()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

struct RecordedEvent {
    std::string name;
    // nullopt stands for an event emitted with JSON null.
    std::optional<base::Json> payload;
};

class RecordingEvents : public thevorn_overlay_lib::store::PageEvents {
public:
    void emit(std::string_view event, const base::OrderedJson& payload) override {
        // Both overloads end in base::Json, so tests compare payloads the same way whichever one
        // was called.
        record(event, payload.is_null() ? std::nullopt : std::optional(base::Json(payload)));
    }
    void emit(std::string_view event, const base::Json& payload) override {
        record(event, payload.is_null() ? std::nullopt : std::optional(payload));
    }
    // Recorded like an ordinary event; events() does not tell the two apart.
    void emit_direct(std::string_view event, const base::OrderedJson& payload) override { emit(event, payload); }
    // The counters themselves, so the tests read them where the program keeps them.
    void count_feature(std::string_view name) override { thevorn_overlay_lib::telemetry::bump_feature_counter(name); }
    void refresh_tray_menu() override {
        std::lock_guard lock(mutex_);
        ++tray_refreshes_;
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int tray_refreshes() const {
        std::lock_guard lock(mutex_);
        return tray_refreshes_;
    }

private:
    void record(std::string_view event, std::optional<base::Json> payload) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload)});
    }
    // Guards events_ and tray_refreshes_; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    int tray_refreshes_ = 0;
};

}  // namespace store_test
