#pragma once
// What the dispatcher knows of a command apart from its body: its name, how it runs and the
// parameters it reads, in reading order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    SyncNetwork,  // arguments read inside the call; the body waits for the web on the blocking pool
    Async,        // a task on the blocking pool; the call is answered from there
};

inline constexpr bool is_async(Mode mode) { return mode == Mode::Async; }

// What a body's answer is, as far as its C++ type says: the pages' side of the contract. A body
// that answers a record or an untyped value in its page form says no more than `Json`.
enum class AnswerKind : std::uint8_t {
    Null,        // nothing: the call resolves with null
    Boolean,
    Number,      // a non-finite number reaches the page as null
    String,
    NumberPair,  // [number, number]
    Json,        // any JSON value
};

struct AnswerSpec {
    AnswerKind kind = AnswerKind::Json;
    bool or_null = false;  // an optional answer: null when there is none
};

struct ParamSpec {
    ParamKind kind = ParamKind::App;
    std::string_view key;  // payload key; "app" / "state" for the injected ones
};

struct CommandSpec {
    std::string_view name;
    Mode mode = Mode::Sync;
    std::vector<ParamSpec> param_list;
    AnswerSpec answer;

    std::span<const ParamSpec> params() const { return param_list; }
};

inline constexpr std::size_t kCommandCount = 99;
inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 26;

std::string_view to_string(ParamKind kind);
std::string_view to_string(Mode mode);
// "boolean", "[number, number]", ...; an optional answer ends in "?" ("boolean?").
std::string to_string(AnswerSpec answer);

}  // namespace thevorn_overlay_lib::commands
