#pragma once
// The desktop convention for the user's own web browser: the BROWSER variable names one or more
// commands separated by ':', tried in order. A "%s" in a command stands for the address ("%%" is
// a plain '%'); a command without one gets the address as its last argument. Commands are split
// at blanks and run without a shell, so an address never becomes shell text.
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The argument lists BROWSER gives for `url`, in the order to try them; empty when it names none.
std::vector<std::vector<std::string>> browser_commands(std::string_view browser, std::string_view url);

}  // namespace shell
