#pragma once
// Event names: letters and digits of any script plus '-', '/', ':' and '_'.
#include <string_view>

namespace shell {

bool is_valid_event_name(std::string_view name);

}  // namespace shell
