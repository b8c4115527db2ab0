#pragma once
// The one door from the pages to the core: matches the command name, reads the arguments the
// command declares, runs the body on the calling (main) thread or on the blocking pool, and
// answers the call exactly once.
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/responder.hpp"
#include "commands/arguments.hpp"
#include "commands/blocking_pool.hpp"
#include "commands/registry.hpp"
#include "commands/service_table.hpp"

namespace thevorn_overlay_lib::commands {

using Responder = base::Responder;

// Rust-like debug quoting of a panic message: "a \"b\"\n" -> "\"a \\\"b\\\"\\n\"".
std::string debug_quote(std::string_view text);

class CommandDispatcher {
public:
    // `registry` must be finished.
    CommandDispatcher(std::shared_ptr<const Registry> registry, ServiceTable services,
                      std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>());

    // False when the name is not a command (the bridge then answers "Command {name} not
    // found"); otherwise the call has been answered (sync) or will be (network and async).
    //  - sync: read, run and answer here;
    //  - sync (network): read here (an argument error is answered at once), then the body runs
    //    on the blocking pool, so a web request never holds up the windows;
    //  - async: read, run and answer on the blocking pool.
    bool invoke_handler(CommandCall call, Responder responder);

    const Registry& registry() const { return *registry_; }
    const ServiceTable& services() const { return *services_; }
    BlockingPool& pool() { return *pool_; }

private:
    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<const ServiceTable> services_;
    std::shared_ptr<BlockingPool> pool_;
};

// Encodes an answer as the JSON text the page receives (non-finite numbers as null).
std::string encode_answer(const base::OrderedJson& value);

}  // namespace thevorn_overlay_lib::commands
