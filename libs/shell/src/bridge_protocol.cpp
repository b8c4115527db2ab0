/*
 * Builds and reads the JSON texts that pass between a page and the program. A call is an object
 * with "cmd" and "args", its answer an object with either "ok" or "err", and an event is a line of
 * script that calls a function of the page.
 */
#include "shell/bridge_protocol.hpp"

namespace shell::bridge {

std::string quote(std::string_view text) {
    // Invalid UTF-8 is replaced, because the default handler of dump() would throw on it.
    return base::Json(std::string(text)).dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

base::Result<Message> parse_message(std::string_view text) {
    auto message = base::parse_json_lenient(text);
    if (!message || !message->is_object()) return base::fail("malformed bridge message");
    auto command = message->find("cmd");
    if (command == message->end() || !command->is_string()) return base::fail("malformed bridge message");
    Message out;
    out.command = command->get<std::string>();
    auto args = message->find("args");
    // A call without "args" gets an empty object, so a handler can look up fields without a test
    // for null.
    out.args = args != message->end() ? std::move(*args) : base::Json::object();
    return out;
}

std::string encode_message(std::string_view command, const base::Json& args) {
    base::Json message = {{"cmd", std::string(command)}, {"args", args}};
    return message.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

std::string encode_answer(const base::Result<std::string>& answer) {
    // The answer text is already JSON; it goes in unparsed so records keep their key order.
    if (answer) return "{\"ok\":" + *answer + "}";
    return "{\"err\":" + quote(answer.error()) + "}";
}

base::Result<base::Json> decode_answer(std::string_view envelope) {
    auto parsed = base::parse_json_lenient(envelope);
    if (!parsed || !parsed->is_object()) return base::fail("malformed bridge answer");
    // "err" wins if both are present; an answer with neither counts as a null result.
    if (auto err = parsed->find("err"); err != parsed->end()) {
        return base::fail(err->is_string() ? err->get<std::string>() : err->dump());
    }
    auto ok = parsed->find("ok");
    return ok != parsed->end() ? std::move(*ok) : base::Json();
}

std::string event_script(std::string_view function, std::string_view name, std::string_view payload_json) {
    const std::string target = "globalThis[" + quote(function) + "]";
    // The typeof test turns the event into a no-op while the page has not defined the function.
    return "typeof " + target + "==='function'&&" + target + "(" + quote(name) + "," + std::string(payload_json) +
           ")";
}

}  // namespace shell::bridge
