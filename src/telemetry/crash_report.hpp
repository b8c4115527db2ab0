#pragma once
// Crash reports of the pages: two quotas (10 a UTC day in "crash_quota.json", 3 a run), the
// texts scrubbed of private data, a fingerprint grouping equal failures, the installation's
// client id, and the sender under "/v1/crash". Without a client id the report is kept in
// "pending_crash.json" instead.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/sha256.hpp"
#include "base/time.hpp"
#include "store/settings_state.hpp"
#include "telemetry/crash_redaction.hpp"

namespace thevorn_overlay_lib::telemetry {

inline constexpr const char* kCrashQuotaFile = "crash_quota.json";
inline constexpr const char* kPendingCrashFile = "pending_crash.json";
inline constexpr std::uint32_t kCrashReportsPerDay = 10;
inline constexpr std::uint32_t kCrashReportsPerRun = 3;
// What a report keeps of its texts, cut after scrubbing.
inline constexpr std::size_t kCrashMessageBytes = std::size_t{4} * 1024;
inline constexpr std::size_t kCrashStackBytes = std::size_t{16} * 1024;

using TelemetryPost = std::function<void(std::string_view path, const base::Json& body)>;

// 64 lowercase hexadecimal characters, high nibble first.
std::string hex_digest(const base::Sha256Digest& digest);

// 32 hex characters of SHA-256 over: the message's head (up to its first ':', trimmed), a line
// feed, and the first five non-blank trimmed lines of the stack joined by line feeds.
std::string crash_fingerprint(std::string_view message, std::string_view stack);

struct CrashReporterSetup {
    std::filesystem::path data_dir;  // empty: the local data folder in force at each report
    base::Clock* clock = nullptr;  // the system clock when null
    TelemetryPost post;
    // The scrub's inputs at each report; the environment and held secrets when empty.
    std::function<RedactionContext()> redaction;
};

class CrashReporter {
public:
    explicit CrashReporter(CrashReporterSetup setup);

    // Quotas, scrub, fingerprint, client id, then the sender (or the pending file).
    void send_crash_report(std::string_view message, std::string_view stack);

private:
    CrashReporterSetup setup_;
    std::atomic<std::uint32_t> reports_this_run_{0};
};

// Reports are made only when "/telemetry/enabled" is the boolean true: a missing or mistyped
// switch must not opt the user in.
bool crash_reports_enabled(const base::Json& settings);

// The process's reporter: local data folder, system clock, `telemetry_post`.
CrashReporter& process_crash_reporter();

// The page command's body: the report, when the switch allows it.
void submit_crash(store::SettingsState& settings, std::string_view message, std::string_view stack);

}  // namespace thevorn_overlay_lib::telemetry
