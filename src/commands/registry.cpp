/*
 * Keeps the command table, from declaration to lookup by name. Commands are appended as they are
 * declared, then finish() sorts and checks them, and find() relies on that order for its binary
 * search. Until finish() succeeds, find() answers nullptr for every name. The to_string functions
 * turn a command's declared kinds into readable text.
 */
#include "commands/registry.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace thevorn_overlay_lib::commands {

void Registry::add_command(Command command) {
    // Taken before the command is moved from. This list is never sorted, so it keeps declaration
    // order and repeats.
    declared_.push_back(command.spec.name);
    commands_.push_back(std::move(command));
    // The new entry sits unsorted at the end, so lookups stay off until finish() runs again.
    // Growing the vector can also invalidate pointers find() gave out.
    finished_ = false;
}

base::Status Registry::finish() {
    std::sort(commands_.begin(), commands_.end(),
              [](const Command& a, const Command& b) { return a.spec.name < b.spec.name; });
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const std::string_view name = commands_[i].spec.name;
        if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) {
            return base::fail(fmt::format("command name `{}` is not 8 to 26 characters long", name));
        }
        // Sorting has put equal names side by side, so comparing with the previous entry finds
        // every repeat.
        if (i > 0 && commands_[i - 1].spec.name == name) {
            return base::fail(fmt::format("command `{}` is declared twice", name));
        }
    }
    finished_ = true;
    return base::ok();
}

const Command* Registry::find(std::string_view name) const {
    if (!finished_) return nullptr;
    if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
    const auto it = std::lower_bound(commands_.begin(), commands_.end(), name,
                                     [](const Command& command, std::string_view n) { return command.spec.name < n; });
    // lower_bound stops at the first name not less than the one asked for, which may be a
    // different, later name.
    if (it == commands_.end() || it->spec.name != name) return nullptr;
    return &*it;
}

std::vector<std::string_view> Registry::not_implemented(const ServiceTable& services) const {
    std::vector<std::string_view> names;
    for (const Command& command : commands_) {
        // A command that uses no services is never listed, as any_of over an empty range is false.
        const bool missing = std::any_of(command.uses.begin(), command.uses.end(),
                                         [&](const std::type_index& type) { return !services.has(type); });
        if (missing) names.push_back(command.spec.name);
    }
    return names;
}

std::string_view to_string(ParamKind kind) {
    switch (kind) {
        case ParamKind::App: return "app";
        case ParamKind::State: return "state";
        case ParamKind::String: return "string";
        case ParamKind::OptString: return "string?";
        case ParamKind::Bool: return "boolean";
        case ParamKind::Number: return "number";
        case ParamKind::Unsigned: return "unsigned";
        case ParamKind::Json: return "JSON";
        case ParamKind::OptJson: return "JSON?";
        case ParamKind::Points: return "points";
    }
    return "?";
}

std::string to_string(AnswerSpec answer) {
    std::string text;
    switch (answer.kind) {
        case AnswerKind::Null: text = "null"; break;
        case AnswerKind::Boolean: text = "boolean"; break;
        case AnswerKind::Number: text = "number"; break;
        case AnswerKind::String: text = "string"; break;
        case AnswerKind::NumberPair: text = "[number, number]"; break;
        case AnswerKind::Json: text = "JSON"; break;
    }
    // An optional boolean reads "boolean?", while a null answer stays "null" because the mark
    // would add nothing.
    if (answer.or_null && answer.kind != AnswerKind::Null) text += "?";
    return text;
}

std::string_view to_string(Mode mode) {
    switch (mode) {
        case Mode::Sync: return "sync";
        case Mode::SyncNetwork: return "sync (network)";
        case Mode::Async: return "async";
    }
    return "?";
}

}  // namespace thevorn_overlay_lib::commands
