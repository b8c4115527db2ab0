#include "commands/dispatch.hpp"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "telemetry/counters.hpp"

namespace thevorn_overlay_lib::commands {

std::string encode_answer(const base::OrderedJson& value) { return base::to_compact_json(value); }

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

bool is_implemented(const Binding& binding, const Services& services) {
    const std::uint32_t needs = binding.needs;
    if (binding.body == nullptr || (needs & kUnbuilt) != 0) return false;
    if ((needs & kNeedState) && !services.state) return false;
    if ((needs & kNeedOutlets) && !services.outlets) return false;
    if ((needs & kNeedStoreEvents) && !services.store_events) return false;
    if ((needs & kNeedShell) && !services.shell) return false;
    if ((needs & kNeedVornpilot) && !services.vornpilot) return false;
    if ((needs & kNeedPlatform) && !services.platform) return false;
    if ((needs & kNeedMaproom) && !services.maproom) return false;
    if ((needs & kNeedUpdates) && !services.updates) return false;
    return true;
}

std::vector<std::string_view> not_implemented_commands(const Services& services) {
    std::vector<std::string_view> names;
    for (const CommandSpec& spec : command_catalogue()) {
        if (!is_implemented(binding_for(spec), services)) names.push_back(spec.name);
    }
    return names;
}

namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::commands"); }

struct Failure {
    std::string what;
    bool has_text = false;
};

// Reads the arguments and runs the body; none when something threw (the failure says what).
std::optional<base::Result<base::OrderedJson>> run_body(const CommandSpec& spec, const Services& services,
                                                        const CommandCall& call, bool count_login,
                                                        Failure& failure) {
    try {
        auto args = read_arguments(spec, call, services.state != nullptr);
        if (!args) return base::Result<base::OrderedJson>(base::fail(args.error()));
        const Binding& binding = binding_for(spec);
        if (count_login && binding.counts_login) telemetry::bump_feature_counter("vornpilot_login");
        if (!is_implemented(binding, services)) {
            return base::Result<base::OrderedJson>(base::fail(fmt::format("not-implemented: {}", spec.name)));
        }
        return binding.body(services, *args);
    } catch (const std::exception& error) {
        failure = {error.what(), true};
    } catch (...) {
        failure = {{}, false};
    }
    return std::nullopt;
}

std::string panic_text(std::string_view subject, const Failure& failure) {
    if (!failure.has_text || failure.what.empty()) return fmt::format("{} panicked", subject);
    return fmt::format("{} panicked with message {}", subject, debug_quote(failure.what));
}

base::Result<std::string> finish(base::Result<base::OrderedJson> result) {
    if (!result) return base::fail(std::move(result.error()));
    try {
        return encode_answer(*result);
    } catch (const std::exception& error) {
        return base::fail(error.what());  // the writer's own text
    }
}

}  // namespace

CommandDispatcher::CommandDispatcher(Services services, std::shared_ptr<BlockingPool> pool)
    : services_(std::make_shared<const Services>(std::move(services))), pool_(std::move(pool)) {}

bool CommandDispatcher::invoke_handler(CommandCall call, Responder responder) {
    const CommandSpec* spec = find_command(call.command);
    // Not ours: no answer from here, not even when the responder is dropped.
    if (spec == nullptr) {
        responder.release();
        return false;
    }

    if (!is_async(spec->mode)) {
        Failure failure;
        auto outcome = run_body(*spec, *services_, call, false, failure);
        if (!outcome) {
            // The body threw: it must never cross the windowing loop.
            const std::string text = panic_text(fmt::format("command {}", spec->name), failure);
            logger()->error("{}", text);
            base::report_panic("main", failure.has_text ? failure.what : "");
            responder.reject(text);
        } else {
            responder.answer(finish(std::move(*outcome)));
        }
        return true;
    }

    auto services = services_;
    pool_->spawn(
        [services, spec, call = std::move(call), responder](std::uint64_t id) {
            Failure failure;
            auto outcome = run_body(*spec, *services, call, true, failure);
            if (!outcome) {
                base::report_panic(fmt::format("task {}", id), failure.has_text ? failure.what : "");
                responder.reject(panic_text(fmt::format("task {}", id), failure));
                return;
            }
            responder.answer(finish(std::move(*outcome)));
        },
        [responder](std::uint64_t id) { responder.reject(fmt::format("task {} was cancelled", id)); });
    return true;
}

}  // namespace thevorn_overlay_lib::commands
