/*
 * Makes the program the desktop's handler for its own address schemes. A desktop entry listing the
 * schemes is written first, then xdg-mime is run once per scheme to make that entry the default,
 * so the file it names already exists when it runs.
 */
#include "shell/deep_link.hpp"

#include <glib.h>

#include <cstdlib>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"

namespace shell {
namespace {

// Quoting of an Exec argument by the desktop-entry rules, then '%' doubled for field codes.
std::string exec_quote(const std::string& arg) {
    // The three passes depend on their order, since the last also doubles the backslashes added by
    // the first. The argument a$b% becomes "a\$b%" with its quotes, then "a\$b%%", and finally
    // "a\\$b%%".
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    std::string escaped;
    for (char c : out) {
        escaped.push_back(c);
        if (c == '%') escaped.push_back('%');
    }
    // In a desktop file a backslash must itself be escaped once more.
    std::string result;
    for (char c : escaped) {
        if (c == '\\') result.push_back('\\');
        result.push_back(c);
    }
    return result;
}

std::string single_line(const std::string& text) {
    std::string out;
    // A line break in the name would end the Name line and start a new key in the entry.
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return out;
}

}  // namespace

std::filesystem::path default_applications_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is passed over in favour of the folder below HOME.
    if (data_home != nullptr && *data_home == '/') return std::filesystem::path(data_home) / "applications";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/applications";
}

std::string desktop_entry_text(const DeepLinkRegistration& registration) {
    std::string mime;
    for (const auto& scheme : registration.schemes) mime += "x-scheme-handler/" + scheme + ";";
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Exec={} %u\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "MimeType={}\n",
        single_line(registration.app_name), exec_quote(registration.executable.string()), mime);
}

base::Status register_deep_link_schemes(const DeepLinkRegistration& registration) {
    const auto path = registration.applications_dir / registration.desktop_file_name;
    if (auto written = base::write_file_atomic(path, desktop_entry_text(registration)); !written) {
        return written;
    }
    if (!registration.run_xdg_mime) return base::ok();
    for (const auto& scheme : registration.schemes) {
        // The argument list points into this string, so it has to live until the spawn returns.
        std::string mime_type = "x-scheme-handler/" + scheme;
        // An argument list, never a shell line: the file name and type reach xdg-mime unchanged.
        std::vector<char*> argv = {const_cast<char*>("xdg-mime"), const_cast<char*>("default"),
                                   const_cast<char*>(registration.desktop_file_name.c_str()),
                                   mime_type.data(), nullptr};
        GError* error = nullptr;
        gint status = 0;
        // The caller waits here for each run. The first failure ends the loop, while the entry
        // file and the schemes already registered stay in place.
        if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                   G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr, &status, &error)) {
            std::string text = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return base::fail("xdg-mime: " + text);
        }
        // Starting the program is not enough: a non-zero exit or a signal counts as a failure too.
        if (!g_spawn_check_wait_status(status, nullptr)) {
            return base::fail(fmt::format("xdg-mime failed for {}", mime_type));
        }
    }
    return base::ok();
}

}  // namespace shell
