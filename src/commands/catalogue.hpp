#pragma once
// The fixed set of commands the pages can call: name, how it runs and the parameters it reads,
// in reading order. Everything the dispatcher knows about a command apart from its body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace thevorn_overlay_lib::commands {

enum class ParamKind : std::uint8_t {
    App,        // injected: the application handle
    State,      // injected: the managed application state
    String,     // required string
    OptString,  // string; absent or null is none
    Bool,       // required boolean
    Number,     // any number, as a 64-bit float
    Unsigned,   // non-negative integer that fits 64 bits
    Json,       // any JSON value; null is a value, absent is an error
    OptJson,    // any JSON value; absent or null is none
    Points,     // list of map pixels, each {px, py} or [px, py]
};

enum class Mode : std::uint8_t {
    Sync,         // on the main thread inside the call
    SyncNetwork,  // the same, and the body may wait for a web request
    Async,        // a task on the blocking pool; the call is answered from there
};

inline constexpr bool is_async(Mode mode) { return mode == Mode::Async; }

struct ParamSpec {
    ParamKind kind = ParamKind::App;
    std::string_view key;  // payload key; "app" / "state" for the injected ones
};

inline constexpr std::size_t kMaxParams = 5;

struct CommandSpec {
    std::string_view name;
    Mode mode = Mode::Sync;
    std::array<ParamSpec, kMaxParams> param_storage{};
    std::uint8_t param_count = 0;

    constexpr std::span<const ParamSpec> params() const { return {param_storage.data(), param_count}; }
};

inline constexpr std::size_t kCommandCount = 99;
inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 26;

// All commands, sorted by name (byte order).
std::span<const CommandSpec> command_catalogue();

// Exact, case-sensitive, whole-text match; nullptr for anything else.
const CommandSpec* find_command(std::string_view name);

// Position of a command in the catalogue (same order as command_catalogue()).
std::size_t command_index(const CommandSpec& spec);

std::string_view to_string(ParamKind kind);
std::string_view to_string(Mode mode);

}  // namespace thevorn_overlay_lib::commands
