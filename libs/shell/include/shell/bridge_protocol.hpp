#pragma once
// The wire protocol between a page and the core, shared by every backend:
//   page -> core  {"cmd": "<command>", "args": {...}}
//   core -> page  {"ok": <answer>} or {"err": "<text>"}
//   events        <function>("<name>", <payload>) evaluated in the page
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace shell::bridge {

struct Message {
    std::string command;
    base::Json args;  // an object when the page sent none
};

// A page's message text; fails with "malformed bridge message" on anything else.
base::Result<Message> parse_message(std::string_view text);

// What the page side sends for a call (for backends that script the page side).
std::string encode_message(std::string_view command, const base::Json& args);

// The envelope of an answer; `answer` holds JSON text when it resolves.
std::string encode_answer(const base::Result<std::string>& answer);

// The page side's reading of an envelope: the value, or the rejection text.
base::Result<base::Json> decode_answer(std::string_view envelope);

// The script that hands one event to the page's delivery function, if the page has one.
std::string event_script(std::string_view function, std::string_view name, std::string_view payload_json);

// A JSON string literal (also a JavaScript one); invalid UTF-8 is replaced.
std::string quote(std::string_view text);

}  // namespace shell::bridge
