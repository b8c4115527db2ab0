#pragma once
// Corv, the platform's chat assistant: one message posted (with the user's token to the
// account's endpoint, else to the public one), the line-by-line JSON stream of the answer folded
// into one reply. Blocking; never on the main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "corvanth/platform_api_proxy.hpp"
#include "corvanth/platform_requests.hpp"

namespace thevorn_overlay_lib::corvanth {

struct CorvChatReply {
    std::string content;
    std::optional<std::string> threadId;
    std::vector<base::Json> actions;
    std::optional<std::string> error;
};

// {"content", "threadId", "actions", "error"}, absent values as null.
base::OrderedJson write_corv_chat_reply(const CorvChatReply& reply);

// The stream's lines ("token" values appended, "done" replacing text, thread and actions,
// "error" setting the error); a non-blank line that is not JSON fails the whole answer.
base::Result<CorvChatReply> fold_corv_stream(std::string_view text);

// "invalid message" for a trimmed message that is empty or over 1000 bytes (nothing sent); the
// transport's text; "corv http {status}".
base::Result<CorvChatReply> corv_chat(const PlatformSite& site, const TokenSource& load_token, std::string_view message,
                                      const std::string& page_context);

}  // namespace thevorn_overlay_lib::corvanth
