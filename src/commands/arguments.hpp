#pragma once
// Reading a command's parameters out of the call's payload, one reader per parameter kind,
// with the texts the pages match on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/pixel_points.hpp"

namespace thevorn_overlay_lib::commands {

// One call as the bridge delivers it.
struct CommandCall {
    std::string command;  // exactly as the page sent it
    base::Json payload = base::Json::object();
    std::string window;        // label of the calling window
    bool bytes_payload = false;  // the call carried raw bytes instead of a JSON object
};

using PointList = std::vector<store::MaproomPointPx>;

// A parameter reference: which command reads which key of which call.
struct ParamRef {
    std::string_view command;
    std::string_view key;
    const CommandCall& call;
};

// Each reader answers the value or the complete rejection text
// ("invalid args `{key}` for command `{command}`: {reason}").
base::Result<std::string> read_string(const ParamRef& ref);
base::Result<std::optional<std::string>> read_opt_string(const ParamRef& ref);
base::Result<bool> read_bool(const ParamRef& ref);
base::Result<double> read_number(const ParamRef& ref);
base::Result<std::uint64_t> read_unsigned(const ParamRef& ref);
base::Result<base::Json> read_json(const ParamRef& ref);
base::Result<std::optional<base::Json>> read_opt_json(const ParamRef& ref);
base::Result<PointList> read_points(const ParamRef& ref);

// The point-list reader on its own: the bare reason on failure (not wrapped).
base::Result<PointList> deserialize_points_px(const base::Json& value);

// "state not managed for field `state` on command `{command}`. You must call `.manage()` ..."
std::string state_not_managed_text(std::string_view command);

}  // namespace thevorn_overlay_lib::commands
