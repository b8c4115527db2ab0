/*
 * Builds a crash report from a page's failure texts and hands it to the sender or to a pending
 * file. submit_crash checks the settings switch, then the process's reporter spends quota, scrubs
 * both texts, fingerprints and cuts the scrubbed copies, and attaches the client id. The day's
 * count lives in a file and outlasts a restart; the run's count is an atomic in the reporter.
 * Scrubbing has to come before anything is hashed, stored or posted.
 */
#include "telemetry/crash_report.hpp"

#include <utility>

#include "base/text.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"
#include "store/settings_view.hpp"
#include "telemetry/capped_read.hpp"
#include "telemetry/client_id.hpp"
#include "telemetry/crash_quota.hpp"
#include "telemetry/telemetry_switch.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

// "TypeError: x is undefined" and "TypeError: y is undefined" both give the head "TypeError", so
// they group together when their stacks agree. A message without a colon is kept whole, because
// substr accepts npos as a length.
std::string fingerprint_text(std::string_view message, std::string_view stack) {
    std::string text(base::trim_unicode(message.substr(0, message.find(':'))));
    text.push_back('\n');
    int kept = 0;
    std::size_t at = 0;
    while (at < stack.size() && kept < 5) {
        auto end = stack.find('\n', at);
        if (end == std::string_view::npos) end = stack.size();
        auto line = stack.substr(at, end - at);
        // After a last line with no line feed this is one past the size, which ends the loop.
        at = end + 1;
        line = base::trim_unicode(line);  // also takes the carriage return of "\r\n"
        if (line.empty()) continue;
        if (kept > 0) text.push_back('\n');
        text.append(line);
        ++kept;
    }
    return text;
}

}  // namespace

std::string hex_digest(const base::Sha256Digest& digest) { return base::hex_lower(digest); }

std::string crash_fingerprint(std::string_view message, std::string_view stack) {
    return hex_digest(base::sha256(fingerprint_text(message, stack))).substr(0, 32);
}

CrashReporter::CrashReporter(CrashReporterSetup setup) : setup_(std::move(setup)) {}

void CrashReporter::send_crash_report(std::string_view message, std::string_view stack) {
    const auto dir = setup_.data_dir.empty() ? store::local_data_dir() : setup_.data_dir;
    base::Clock& clock = setup_.clock != nullptr ? *setup_.clock : base::system_clock();

    CrashQuota quota;
    if (auto text = read_capped(dir / kCrashQuotaFile); text) quota = read_crash_quota(*text);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
    // Whole days since 1970 in UTC: 172800 seconds give day 2. A clock set before 1970 gives day 0
    // instead of wrapping to a huge unsigned number.
    const std::uint64_t today = seconds > 0 ? static_cast<std::uint64_t>(seconds) / 86400U : 0U;
    if (quota.day == today && quota.count >= kCrashReportsPerDay) return;
    if (quota.day != today) quota = CrashQuota{today, 0};
    // Tested after the day's quota, so a report refused there does not use up the run's allowance.
    // fetch_add returns the earlier value: 0, 1 and 2 pass, 3 and above stop here.
    if (reports_this_run_.fetch_add(1) >= kCrashReportsPerRun) return;
    ++quota.count;
    // Saved before the report is built: a report that fails later still counts.
    [[maybe_unused]] auto saved = store::write_json_atomic(dir / kCrashQuotaFile, write_crash_quota(quota));

    const auto context = setup_.redaction ? setup_.redaction() : redaction_context_from_environment();
    // The input cap bounds the scrub's work. The final cuts come later because a replacement can
    // lengthen the text: a 3-byte name becomes the 10 bytes of "%USERNAME%".
    const auto clean_message = redact_user_paths(cut_utf8(message, kCrashInputCap), context);
    const auto clean_stack = redact_user_paths(cut_utf8(stack, kCrashInputCap), context);
    base::Json report = base::Json::object();
    // From the scrubbed texts: a digest of the raw ones would let its reader confirm a guess.
    report["fingerprint"] = crash_fingerprint(clean_message, clean_stack);
    report["message"] = std::string(cut_utf8(clean_message, kCrashMessageBytes));
    report["stack"] = std::string(cut_utf8(clean_stack, kCrashStackBytes));

    if (auto id = ensure_client_id(dir)) {
        report["client_id"] = *id;
        if (setup_.post) setup_.post("/v1/crash", report);
        return;
    }
    [[maybe_unused]] auto kept = store::write_json_atomic(dir / kPendingCrashFile, report);
}

bool crash_reports_enabled(const base::Json& settings) {
    auto section = settings.find("telemetry");
    if (section == settings.end() || !section->is_object()) return false;
    auto enabled = section->find("enabled");
    return enabled != section->end() && enabled->is_boolean() && enabled->get<bool>();
}

CrashReporter& process_crash_reporter() {
    static CrashReporter reporter(CrashReporterSetup{
        {}, nullptr,
        [](std::string_view path, const base::Json& body) { telemetry_post(path, body); }, {}});
    return reporter;
}

// Only the switch is read inside the settings callback; the scrub and the file writes start after
// read_settings has returned.
void submit_crash(store::SettingsState& settings, std::string_view message, std::string_view stack) {
    if (!store::read_settings(settings, [](const base::Json& tree) { return crash_reports_enabled(tree); })) return;
    process_crash_reporter().send_crash_report(message, stack);
}

}  // namespace thevorn_overlay_lib::telemetry
