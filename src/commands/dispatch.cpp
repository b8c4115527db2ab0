/*
 * Takes a call from a page, finds its command and sees that it is answered through the responder.
 * The work has two steps, prepare, which reads the arguments and yields a runnable body, and the
 * body itself; the mode decides whether each runs on the calling thread or on the pool. Errors
 * returned by either step reject the call with their own text, while exceptions are caught by
 * guarded and become a "panicked" text. Pool tasks hold shared pointers to what they use, so they
 * do not depend on the dispatcher staying alive.
 */
#include "commands/dispatch.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/thread.hpp"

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
                // The cast matters where char is signed: bytes of 0x80 and up would be negative
                // there, count as less than 0x20 and be escaped, breaking up UTF-8 characters.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    // In the format string a doubled brace prints one brace, and the inner pair
                    // takes the hexadecimal value.
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::commands"); }

// has_text is false when something other than a std::exception was thrown, since no message can be
// read from it.
struct Failure {
    std::string what;
    bool has_text = false;
};

// Runs `step`; none when it threw (the failure says what). A body's fault must never cross the
// windowing loop or end a pool thread.
template <class Step>
auto guarded(Step&& step, Failure& failure) -> std::optional<decltype(step())> {
    // An empty optional means only that the step threw. An error that the step returns is a normal
    // value here and stays inside the optional, so callers check both levels.
    try {
        return step();
    } catch (const std::exception& error) {
        failure = {error.what(), true};
    } catch (...) {
        failure = {{}, false};
    }
    return std::nullopt;
}

// A body of get_pois throwing "bad" gives: command get_pois panicked with message "bad". With no
// text, or an empty one, the sentence ends after "panicked".
std::string panic_text(std::string_view subject, const Failure& failure) {
    if (!failure.has_text || failure.what.empty()) return fmt::format("{} panicked", subject);
    return fmt::format("{} panicked with message {}", subject, debug_quote(failure.what));
}

// Rejects with the panic text of a body that threw on `thread`.
void reject_panic(const Responder& responder, std::string_view subject, std::string_view thread,
                  const Failure& failure) {
    const std::string text = panic_text(subject, failure);
    logger()->error("{}", text);
    base::report_panic(thread, failure.has_text ? failure.what : "");
    responder.reject(text);
}

// Callers run this outside guarded, so it needs its own try: a writer that throws a std::exception
// becomes an ordinary rejection.
base::Result<std::string> encode(Answer answer) {
    if (!answer) return base::fail(std::move(answer.error()));
    try {
        return encode_answer(*answer);
    } catch (const std::exception& error) {
        return base::fail(error.what());  // the writer's own text
    }
}

// An error from prepare is returned before there is a body to run, so bad arguments have no effect
// on the services.
Answer prepare_and_run(const Command& command, const CommandCall& call, const ServiceTable& services) {
    auto prepared = command.prepare(call, services);
    if (!prepared) return base::fail(std::move(prepared.error()));
    return (*prepared)();
}

// Used by the second callback of both spawn calls, which holds its own copy of the responder so
// that a cancelled task still answers its page. Task 7 gives "task 7 was cancelled".
std::string cancelled_text(std::uint64_t id) { return fmt::format("task {} was cancelled", id); }

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<const Registry> registry, ServiceTable services,
                                     std::shared_ptr<BlockingPool> pool)
    : registry_(std::move(registry)),
      services_(std::make_shared<const ServiceTable>(std::move(services))),
      pool_(std::move(pool)) {}

bool CommandDispatcher::invoke_handler(CommandCall call, Responder responder) {
    const Command* command = registry_->find(call.command);
    // Not ours: no answer from here, not even when the responder is dropped.
    if (command == nullptr) {
        responder.release();
        return false;
    }
    const std::string subject = fmt::format("command {}", command->spec.name);
    Failure failure;

    switch (command->spec.mode) {
        case Mode::Sync: {
            // Everything happens inside this call, so the captures by reference are fine and the
            // page is answered before true is returned.
            auto answer = guarded([&] { return prepare_and_run(*command, call, *services_); }, failure);
            if (!answer) {
                reject_panic(responder, subject, "main", failure);
            } else {
                responder.answer(encode(std::move(*answer)));
            }
            return true;
        }
        case Mode::SyncNetwork: {
            // Three levels come back: no value means prepare threw, an error inside means the
            // arguments were refused, and the innermost value is the body to run later.
            auto prepared = guarded([&] { return command->prepare(call, *services_); }, failure);
            if (!prepared) {
                reject_panic(responder, subject, "main", failure);
                return true;
            }
            if (!*prepared) {
                responder.reject(std::move(prepared->error()));
                return true;
            }
            // The services stay alive while the network step runs.
            pool_->spawn(
                [services = services_, subject, run = std::move(**prepared), responder](std::uint64_t id) mutable {
                    // A separate Failure, because the one outside is a local of invoke_handler,
                    // which may have returned by the time the task runs.
                    Failure step_failure;
                    auto answer = guarded([&] { return run(); }, step_failure);
                    if (!answer) {
                        reject_panic(responder, subject, fmt::format("task {}", id), step_failure);
                        return;
                    }
                    responder.answer(encode(std::move(*answer)));
                },
                [responder](std::uint64_t id) { responder.reject(cancelled_text(id)); });
            return true;
        }
        case Mode::Async:
            // The call moves into the task, which reads the arguments there. command is a plain
            // pointer obtained from the registry, so the task also holds the registry to keep it
            // valid.
            pool_->spawn(
                [registry = registry_, services = services_, command, call = std::move(call),
                 responder](std::uint64_t id) {
                    Failure task_failure;
                    auto answer = guarded([&] { return prepare_and_run(*command, call, *services); }, task_failure);
                    if (!answer) {
                        // Here the panic text names the task and its number, not the command as in
                        // the other two modes.
                        const std::string task = fmt::format("task {}", id);
                        base::report_panic(task, task_failure.has_text ? task_failure.what : "");
                        responder.reject(panic_text(task, task_failure));
                        return;
                    }
                    responder.answer(encode(std::move(*answer)));
                },
                [responder](std::uint64_t id) { responder.reject(cancelled_text(id)); });
            return true;
    }
    // Each case above returns, so this is reached only by a mode value outside the enumerators;
    // the page still gets an answer.
    responder.reject(subject + ": unknown mode");
    return true;
}

}  // namespace thevorn_overlay_lib::commands
