/*
 * Holds the handlers for plugin commands called by pages, and the table that find searches by a
 * key such as "event|listen". A handler reads its JSON arguments leniently, does its work through
 * the App or its backend, and answers through the Responder. Most answer before they return, but a
 * dialog answers from a callback, whenever the backend calls it.
 */
#include "plugin_commands.hpp"

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "shell/events.hpp"

namespace shell::plugins {
namespace {

// A missing argument or one of another type gives an empty string, so handlers cannot tell it from
// an empty one.
std::string arg_string(const base::Json& args, const char* key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only JSON integers count: 3 is taken, while 3.0 and "3" give 0, as does a missing value.
std::int64_t arg_integer(const base::Json& args, const char* key) {
    if (!args.is_object()) return 0;
    auto it = args.find(key);
    return it != args.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

spdlog::level::level_enum page_log_level(const base::Json& level) {
    // Numeric levels of the page log call: 1 trace .. 5 error; names are taken as well.
    if (level.is_number_integer()) {
        switch (level.get<int>()) {
            case 1: return spdlog::level::trace;
            case 2: return spdlog::level::debug;
            case 3: return spdlog::level::info;
            case 4: return spdlog::level::warn;
            case 5: return spdlog::level::err;
            default: break;
        }
    }
    if (level.is_string()) {
        auto name = level.get<std::string>();
        if (name == "trace") return spdlog::level::trace;
        if (name == "debug") return spdlog::level::debug;
        if (name == "warn") return spdlog::level::warn;
        if (name == "error") return spdlog::level::err;
    }
    // The name "info", unknown names, numbers outside 1 to 5 and a missing level all end here.
    return spdlog::level::info;
}

void app_version(App& app, const Invocation&, const Responder& responder) {
    responder.resolve(app.context().version);
}

void app_name(App& app, const Invocation&, const Responder& responder) {
    responder.resolve(app.context().product_name);
}

void app_identifier(App& app, const Invocation&, const Responder& responder) {
    responder.resolve(app.context().identifier);
}

void event_listen(App& app, const Invocation& call, const Responder& responder) {
    std::string event = arg_string(call.args, "event");
    if (!is_valid_event_name(event)) return responder.reject("invalid event name");
    // The page picks this id and gets it back as the answer; event_unlisten expects it later as
    // "eventId", together with the same window.
    std::int64_t id = arg_integer(call.args, "handler");
    app.add_page_listener(call.window, id, std::move(event));
    responder.resolve(id);
}

void event_unlisten(App& app, const Invocation& call, const Responder& responder) {
    app.remove_page_listener(call.window, arg_integer(call.args, "eventId"));
    responder.resolve(nullptr);
}

void event_emit(App& app, const Invocation& call, const Responder& responder) {
    const auto& args = call.args;
    // The test for the key comes first because indexing a const JSON object with an absent key is
    // undefined. A missing payload is sent as a default Json value.
    base::Json payload = args.is_object() && args.contains("payload") ? args["payload"] : base::Json();
    auto sent = app.emit(arg_string(args, "event"), std::move(payload));
    if (!sent) return responder.reject(sent.error());
    responder.resolve(nullptr);
}

void dialog_message(App& app, const Invocation& call, const Responder& responder) {
    if (!app.has_plugin(Plugin::Dialog)) return responder.reject("the dialog plugin is not loaded");
    const auto& args = call.args;
    DialogRequest request;
    request.message = arg_string(args, "message");
    request.title = arg_string(args, "title");
    std::string kind = arg_string(args, "kind");
    request.kind = kind == "error" ? DialogKind::Error : kind == "warning" ? DialogKind::Warning : DialogKind::Info;
    std::string buttons = arg_string(args, "buttons");
    if (args.is_object() && args.contains("buttons") && args["buttons"].is_object()) buttons = "custom";
    // These three names make it a question with a yes or no answer; any other value, or none,
    // makes it a plain message.
    request.ask = buttons == "YesNo" || buttons == "OkCancel" || buttons == "YesNoCancel";
    request.yes_label = arg_string(args, "okLabel");
    request.no_label = arg_string(args, "cancelLabel");
    // The responder is captured by copy, since the answer may come after this function has
    // returned.
    app.backend().show_dialog(request, [responder](bool answer) { responder.resolve(answer); });
}

void opener_open_url(App& app, const Invocation& call, const Responder& responder) {
    if (!app.has_plugin(Plugin::Opener)) return responder.reject("the opener plugin is not loaded");
    std::string url = arg_string(call.args, "url");
    // A missing url arrives as an empty string and goes through the same check, before the desktop
    // is asked to open it.
    if (auto scoped = check_opener_url(app.context().permissions, url); !scoped) {
        return responder.reject(scoped.error());
    }
    // The optional program to open it with is ignored: the desktop's default handler opens it.
    auto opened = app.backend().open_url(url);
    if (!opened) return responder.reject(opened.error());
    responder.resolve(nullptr);
}

void log_log(App&, const Invocation& call, const Responder& responder) {
    const auto& args = call.args;
    auto level = page_log_level(args.is_object() && args.contains("level") ? args["level"] : base::Json());
    // The page's text is passed as an argument and not as the format, so braces in it are logged
    // as they are. Each window logs under its own label.
    base::log::get("webview:" + call.window)->log(level, "{}", arg_string(args, "message"));
    responder.resolve(nullptr);
}

void process_restart(App& app, const Invocation&, const Responder& responder) {
    if (!app.has_plugin(Plugin::Process)) return responder.reject("the process plugin is not loaded");
    // Answered first, because nothing after the restart call can be relied on to run.
    responder.resolve(nullptr);
    app.restart();
}

struct Entry {
    std::string_view key;
    Handler handler;
};

// Sorted by key for the lookup.
constexpr std::array kHandlers{
    Entry{"app|identifier", app_identifier},
    Entry{"app|name", app_name},
    Entry{"app|version", app_version},
    Entry{"dialog|message", dialog_message},
    Entry{"event|emit", event_emit},
    Entry{"event|listen", event_listen},
    Entry{"event|unlisten", event_unlisten},
    Entry{"log|log", log_log},
    Entry{"opener|open_url", opener_open_url},
    Entry{"process|restart", process_restart},
};
// The binary search in find would miss entries in an unsorted table, so one added out of order
// stops the build.
static_assert(std::is_sorted(kHandlers.begin(), kHandlers.end(),
                             [](const Entry& a, const Entry& b) { return a.key < b.key; }));

}  // namespace

Handler find(std::string_view key) {
    auto it = std::lower_bound(kHandlers.begin(), kHandlers.end(), key,
                               [](const Entry& entry, std::string_view k) { return entry.key < k; });
    // lower_bound gives the first key not below the one asked for, which may be another:
    // "event|foo" lands on "event|listen". Hence the equality test, and nullptr for unknown keys.
    return it != kHandlers.end() && it->key == key ? it->handler : nullptr;
}

}  // namespace shell::plugins
