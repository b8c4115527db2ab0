#pragma once
// The secrets this process holds (sign-in tokens, session cookies), registered by the stores that
// read or save them, so that text leaving the machine (crash reports) can be scrubbed of them
// even where no pattern would recognise them. Values are kept only in memory.
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Values shorter than 6 bytes are not kept: replacing them would mangle ordinary text.
void remember_secret(std::string_view value);
void forget_secret(std::string_view value);
std::vector<std::string> held_secrets();

}  // namespace base
