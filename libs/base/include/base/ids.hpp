#pragma once
// Random identifiers from OpenSSL's generator.
#include <string>
#include <string_view>

namespace base {

// Lower-case hyphenated random version 4 UUID.
std::string uuid_v4();

// prefix + the first 8 characters of a fresh UUID, e.g. "wp_3f2a9c1d".
std::string prefixed_id(std::string_view prefix);

}  // namespace base
