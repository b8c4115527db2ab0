#pragma once
// Reading a command's parameters out of the call's payload, one reader per parameter kind,
// with the texts the pages match on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/catalogue.hpp"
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

// The values of one call in parameter order; the injected parameters hold monostate.
using ArgValue = std::variant<std::monostate, std::string, std::optional<std::string>, bool, double,
                              std::uint64_t, base::Json, std::optional<base::Json>, PointList>;

class Args {
public:
    Args() = default;
    explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}

    std::string& text(std::size_t i) { return std::get<std::string>(values_.at(i)); }
    std::optional<std::string>& opt_text(std::size_t i) { return std::get<std::optional<std::string>>(values_.at(i)); }
    bool flag(std::size_t i) const { return std::get<bool>(values_.at(i)); }
    double number(std::size_t i) const { return std::get<double>(values_.at(i)); }
    std::uint64_t count(std::size_t i) const { return std::get<std::uint64_t>(values_.at(i)); }
    base::Json& json(std::size_t i) { return std::get<base::Json>(values_.at(i)); }
    std::optional<base::Json>& opt_json(std::size_t i) { return std::get<std::optional<base::Json>>(values_.at(i)); }
    PointList& points(std::size_t i) { return std::get<PointList>(values_.at(i)); }
    std::size_t size() const { return values_.size(); }

private:
    std::vector<ArgValue> values_;
};

// Reads every parameter of `spec` in order and stops at the first that cannot be read.
// `state_managed` says whether the managed state is in place for the `state` parameter.
base::Result<Args> read_arguments(const CommandSpec& spec, const CommandCall& call, bool state_managed);

}  // namespace thevorn_overlay_lib::commands
