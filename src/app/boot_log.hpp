#pragma once
// The start-up log: one line per step to four "startup.log" files, usable before anything else
// exists and from any thread; the error box that points the user to them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr const char* kProductTitle = "The Vorn Zandri Overlay";

// "[secs.mmm] message\n"; "0" for a clock before 1970.
std::string boot_timestamp(base::WallTime now);
std::string boot_line(base::WallTime now, std::string_view message);

// Targets from an environment reader and the executable's path, in order: executable folder,
// TEMP (else TMP)/TheVornZandriOverlay, LOCALAPPDATA/TheVornZandriOverlay, "startup.log".
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::filesystem::path> compute_startup_log_targets(
    const EnvReader& env, const std::optional<std::filesystem::path>& executable);

// Appends one line; the folder of a temporary-folder target is made 0700 and must be ours and
// not a link; the file is opened without following links. Failures are ignored.
void append_log_line(const std::filesystem::path& target, std::string_view line, bool private_folder);

void boot_log_init();
void boot_log(std::string_view message);
std::vector<std::filesystem::path> startup_log_targets();

// Caption and text of the error box.
std::string error_box_caption();
std::string error_box_text(std::string_view message, const std::vector<std::filesystem::path>& targets);

// Logs the message and shows the box: a GTK dialog on the main thread, standard error when there
// is no display or under test (THEVORN_TEST set). Returns when the box is closed.
void show_error_box(std::string_view message);

// The process-wide panic hook (every thread of ours) and the terminate handler, which names the
// thread it runs on.
void install_panic_hook();

// For tests: forget the cached targets and the marker (the next line writes "BOOT" again).
void reset_boot_log_for_tests(std::vector<std::filesystem::path> targets);

}  // namespace thevorn_overlay_lib::app
