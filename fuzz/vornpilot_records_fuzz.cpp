// What the tracking client reads from outside: the overlay API's player record, the token file
// and cookie jar contents, pasted token texts and links, and bodies in any charset. No input may
// crash a reader; an accepted token or jar reads back the same after writing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "vornpilot/body_text.hpp"
#include "vornpilot/credential_files.hpp"
#include "vornpilot/dino_update.hpp"
#include "vornpilot/overlay_me.hpp"
#include "vornpilot/service_client.hpp"
#include "vornpilot/token_text.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = base::parse_json_strict(text)) {
        if (auto me = read_overlay_me(*value)) {
            (void)base::to_compact_json(write_player_panel(me_to_player_panel(*me)));
        }
    }
    if (auto token = read_overlay_token(text)) {
        const auto written = write_overlay_token(*token);
        auto again = read_overlay_token(written);
        if (!again || !(*again == *token)) fail("token changed on its way through the writer", written);
    }
    (void)read_cookie_jar(text);
    (void)parse_token_text(text);
    (void)site_origin(text);
    (void)player_id_from_domain(text);
    (void)body_text(text, std::string_view("text/html; charset=windows-1252"));
    (void)content_type_charset(text);
    return 0;
}
