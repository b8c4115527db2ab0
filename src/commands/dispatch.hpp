#pragma once
// The one door from the pages to the core: matches the command name, reads the arguments the
// command declares, runs the body on the calling (main) thread or as a task on the blocking
// pool, and answers the call exactly once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/responder.hpp"
#include "base/result.hpp"
#include "commands/arguments.hpp"
#include "commands/blocking_pool.hpp"
#include "commands/catalogue.hpp"
#include "commands/services.hpp"

namespace thevorn_overlay_lib::commands {

using Responder = base::Responder;

// What a body needs besides its arguments; a body whose needs are not met answers
// "not-implemented: {name}".
enum Need : std::uint32_t {
    kNeedNothing = 0,
    kNeedState = 1U << 0,
    kNeedStoreEvents = 1U << 1,
    kNeedShell = 1U << 2,
    kNeedVornpilot = 1U << 3,
    kNeedPlatform = 1U << 4,
    kNeedMaproom = 1U << 5,
    kNeedUpdates = 1U << 6,
    kNeedOutlets = 1U << 7,
    kUnbuilt = 1U << 8,  // the body itself has not been written yet
};

using Body = base::Result<base::OrderedJson> (*)(const Services& services, Args& args);

struct Binding {
    Body body = nullptr;
    std::uint32_t needs = kUnbuilt;
    // Counts "vornpilot_login" once the arguments are read, before the body.
    bool counts_login = false;
};

const Binding& binding_for(const CommandSpec& spec);
// Names listed in the body table (each catalogue name at most once).
std::vector<std::string_view> binding_table_names();
bool is_implemented(const Binding& binding, const Services& services);
// Commands that answer "not-implemented: {name}" with these services, in catalogue order.
std::vector<std::string_view> not_implemented_commands(const Services& services);

// Rust-like debug quoting of a panic message: "a \"b\"\n" -> "\"a \\\"b\\\"\\n\"".
std::string debug_quote(std::string_view text);

class CommandDispatcher {
public:
    explicit CommandDispatcher(Services services,
                               std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>());

    // False when the name is not a command (the bridge then answers "Command {name} not
    // found"); otherwise the call has been answered (sync) or will be (async).
    bool invoke_handler(CommandCall call, Responder responder);

    const Services& services() const { return *services_; }
    BlockingPool& pool() { return *pool_; }

private:
    std::shared_ptr<const Services> services_;
    std::shared_ptr<BlockingPool> pool_;
};

// Encodes an answer as the JSON text the page receives (non-finite numbers as null).
std::string encode_answer(const base::OrderedJson& value);

}  // namespace thevorn_overlay_lib::commands
