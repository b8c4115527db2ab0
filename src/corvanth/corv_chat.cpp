/*
 * Sends one chat message and reduces the streamed answer to a single reply. The message is trimmed
 * and measured first, then goes out by the account route or the public one, and both routes meet
 * at the same status check. Folding starts after the request has returned the whole body, so no
 * partial text reaches the caller. An event member of the wrong type is treated as absent.
 */
#include "corvanth/corv_chat.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/text.hpp"
#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_answers.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

// The limit counts bytes, not characters: 500 letters "ñ" of two UTF-8 bytes each make exactly
// 1000 and pass, 501 do not.
constexpr std::size_t kMaxMessageBytes = 1000;

std::optional<std::string> string_member(const base::Json& value, const char* key) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool blank(std::string_view line) { return base::trim_unicode(line).empty(); }

}  // namespace

base::OrderedJson write_corv_chat_reply(const CorvChatReply& reply) {
    base::OrderedJson out;
    out["content"] = reply.content;
    out["threadId"] = reply.threadId ? base::OrderedJson(*reply.threadId) : base::OrderedJson();
    out["actions"] = base::OrderedJson::array();
    // The actions are held in the other JSON type, so each one is carried over through its text.
    for (const auto& action : reply.actions) out["actions"].push_back(base::OrderedJson::parse(action.dump()));
    out["error"] = reply.error ? base::OrderedJson(*reply.error) : base::OrderedJson();
    return out;
}

// Tokens "Ho" and "la" build "Hola". A following "done" with the content "Hola." replaces that
// text, while one without a content string leaves "Hola" standing.
base::Result<CorvChatReply> fold_corv_stream(std::string_view text) {
    CorvChatReply reply;
    std::string answer;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline, `end` is the text's size, so `start` passes it and
        // the loop ends.
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (blank(line)) continue;
        auto event = read_json_value(line);
        if (!event) return base::fail(std::move(event.error()));
        // Valid JSON that is not an object, or has no string `type`, is skipped rather than
        // refused; so is an unknown type.
        if (!event->is_object()) continue;
        const auto type = string_member(*event, "type");
        if (!type) continue;
        if (*type == "token") {
            if (auto value = string_member(*event, "value")) answer += *value;
        } else if (*type == "done") {
            if (auto content = string_member(*event, "content")) answer = std::move(*content);
            // The thread and the actions come from this event alone: a "done" without them clears
            // what an earlier one set.
            reply.threadId = string_member(*event, "threadId");
            reply.actions.clear();
            if (const auto actions = event->find("actions"); actions != event->end() && actions->is_array()) {
                for (const auto& action : *actions) reply.actions.push_back(action);
            }
        } else if (*type == "error") {
            // The presence of `content` decides, not its type: if it is there but not a string,
            // the error is left empty and `error` is not tried.
            const char* member = event->contains("content") ? "content" : "error";
            reply.error = string_member(*event, member);
        }
    }
    if (answer.empty()) answer = reply.error.value_or("Corv no respondió.");
    reply.content = std::move(answer);
    return reply;
}

base::Result<CorvChatReply> corv_chat(const PlatformSite& site, const TokenSource& load_token, std::string_view message,
                                      const std::string& page_context) {
    const auto trimmed = base::trim_unicode(message);
    if (trimmed.empty() || trimmed.size() > kMaxMessageBytes) return base::fail("invalid message");
    const base::Json body{{"locale", "es"}, {"message", std::string(trimmed)}, {"pageContext", page_context},
                          {"website", ""}};
    // A placeholder that lets both branches assign the result; its empty error is replaced or the
    // function has returned before it is read.
    base::Result<base::http::Response> response = base::fail("");
    // An empty `load_token` is allowed and leads to the public endpoint, just like one that yields
    // no token.
    if (auto token = load_token ? load_token() : std::nullopt) {
        response = platform_post_json(site, "/api/me/corv/chat", *token, body);
    } else {
        auto client = platform_http_client(site.public_chat_timeout);
        if (!client) return base::fail(std::move(client.error()));
        base::http::Request request;
        request.method = "POST";
        request.url = site.base_url + "/api/public/corv/chat";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = base::to_compact_json(body);
        response = client->send(request);
    }
    if (!response) return base::fail(std::move(response.error()));
    if (response->status < 200 || response->status > 299) {
        return base::fail(fmt::format("corv http {}", status_line(response->status)));
    }
    return fold_corv_stream(decode_body_text(response->body));
}

}  // namespace thevorn_overlay_lib::corvanth
