// The sign-in answers of the platform ("/auth/desktop/me" and the code exchange) and the token
// file's content: the strict readers never crash on any bytes, and whatever they accept is
// written in a form that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "corvanth/auth_records.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

void check_state(std::string_view text) {
    const auto state = read_auth_state(text);
    if (!state) return;
    const std::string written = base::to_compact_json(write_auth_state(*state));
    const auto again = read_auth_state(written);
    if (!again) fail("written auth state refused", written);
    if (!(*again == *state)) fail("auth state changed on its way through the writer", written);
}

void check_exchange(std::string_view text) {
    const auto exchanged = read_exchange_response(text);
    if (!exchanged) return;
    // The user of an exchange is the same record the auth state carries.
    const std::string written = base::to_compact_json(write_auth_user(exchanged->user));
    const auto parsed = base::Json::parse(written, nullptr, false);
    if (parsed.is_discarded()) fail("written user is not JSON", written);
    const auto user = read_auth_user(parsed);
    if (!user || !(*user == exchanged->user)) fail("user changed on its way through the writer", written);
}

void check_token(std::string_view text) {
    const auto token = read_stored_token(text);
    if (!token) return;
    const std::string written = base::to_compact_json(write_stored_token(*token));
    const auto again = read_stored_token(written);
    if (!again || again->token != token->token) fail("token changed on its way through the writer", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_state(text);
    check_exchange(text);
    check_token(text);
    return 0;
}
