#pragma once
// Registration of our URL schemes for the user: a .desktop file naming the program with %u and
// xdg-mime making it the scheme's default handler.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace shell {

struct DeepLinkRegistration {
    std::filesystem::path applications_dir;  // $XDG_DATA_HOME/applications
    std::string desktop_file_name;           // "thevorn-overlay-handler.desktop"
    std::string app_name;
    std::filesystem::path executable;
    std::vector<std::string> schemes;
    bool run_xdg_mime = true;
};

// Text of the desktop entry (Exec quoted by the desktop-entry rules).
std::string desktop_entry_text(const DeepLinkRegistration& registration);

// Writes the entry and runs `xdg-mime default FILE x-scheme-handler/SCHEME` with an argument list.
base::Status register_deep_link_schemes(const DeepLinkRegistration& registration);

std::filesystem::path default_applications_dir();

}  // namespace shell
