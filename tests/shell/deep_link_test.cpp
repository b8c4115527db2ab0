/*
 * Checks the text of the desktop entry that registers a URL scheme handler, and that registration
 * writes exactly that text to the chosen directory.
 */
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

TEST(DeepLinkRegistration, DesktopEntryQuotesTheProgramAndNamesTheScheme) {
    shell::DeepLinkRegistration r;
    r.app_name = "The Vorn Zandri Overlay";
    r.executable = "/opt/my app/thevorn \"overlay\"$x%";
    r.schemes = {"thevornzandri-map"};
    auto text = shell::desktop_entry_text(r);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/thevornzandri-map;\n"), std::string::npos);
    // In the entry, two backslashes precede each inner quote and the dollar sign: one level of
    // escaping for the quoted argument, one for the string value. The doubled percent sign is a
    // literal one, while %u stands for the address.
    EXPECT_NE(text.find("Exec=\"/opt/my app/thevorn \\\\\"overlay\\\\\"\\\\$x%%\" %u\n"), std::string::npos) << text;
}

TEST(DeepLinkRegistration, WritesTheEntryFile) {
    shell::DeepLinkRegistration r;
    r.applications_dir = std::filesystem::temp_directory_path() / ("thevorn-apps-" + std::to_string(::getpid()));
    r.desktop_file_name = "thevorn-overlay-handler.desktop";
    r.app_name = "x";
    r.executable = "/usr/bin/true";
    r.schemes = {"thevornzandri-map"};
    r.run_xdg_mime = false;
    ASSERT_TRUE(shell::register_deep_link_schemes(r));
    std::ifstream in(r.applications_dir / r.desktop_file_name);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), shell::desktop_entry_text(r));
    std::filesystem::remove_all(r.applications_dir);
}

}  // namespace
