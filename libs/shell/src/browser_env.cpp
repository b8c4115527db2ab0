/*
 * Turns a colon-separated list of browser commands and an address into argument lists, in the
 * order of the list. Words are split at blanks before the address is put in, so an address with a
 * blank stays one argument.
 */
#include "shell/browser_env.hpp"

namespace shell {
namespace {

// One word of a command with "%s" and "%%" expanded; `used` is set when "%s" occurred.
std::string expand(std::string_view word, std::string_view url, bool& used) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A percent sign before any other character, or at the end of the word, is kept as it is.
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
            if (word[i + 1] == 's') {
                out.append(url);
                used = true;
            } else {
                out += '%';
            }
            ++i;
            continue;
        }
        out += word[i];
    }
    return out;
}

std::vector<std::string> command_of(std::string_view entry, std::string_view url) {
    std::vector<std::string> argv;
    bool used = false;
    std::size_t at = 0;
    while (at < entry.size()) {
        const auto start = entry.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        auto end = entry.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = entry.size();
        argv.push_back(expand(entry.substr(start, end - start), url, used));
        at = end;
    }
    // Without a "%s" the address becomes the last argument: "foo --tab" gives foo, --tab and the
    // address.
    if (!argv.empty() && !used) argv.emplace_back(url);
    return argv;
}

}  // namespace

std::vector<std::vector<std::string>> browser_commands(std::string_view browser, std::string_view url) {
    std::vector<std::vector<std::string>> commands;
    std::size_t at = 0;
    while (at <= browser.size()) {
        auto end = browser.find(':', at);
        if (end == std::string_view::npos) end = browser.size();
        auto argv = command_of(browser.substr(at, end - at), url);
        // Empty parts, as in "a::b", yield no command.
        if (!argv.empty()) commands.push_back(std::move(argv));
        at = end + 1;
    }
    return commands;
}

}  // namespace shell
