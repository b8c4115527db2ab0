// The sign-in callback check: never crashes on any address; an address it takes a code from is
// one of ours (scheme and host exactly, after the parser's normalisation; a user part may
// precede the host); its error texts never
// hold the address; and what the deep-link payload reader passes on as a sign-in names the
// sign-in host and a code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "corvanth/auth_callback.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

[[noreturn]] void fail(const char* what, std::string_view address) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(address.size()), address.data());
    std::abort();
}

// The host of a normalised "thevornzandri-map://" address, without user part and port; empty
// for another scheme.
std::string_view host_of(std::string_view normal) {
    constexpr std::string_view prefix = "thevornzandri-map://";
    if (!normal.starts_with(prefix)) return {};
    std::string_view authority = normal.substr(prefix.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const auto code = callback_code(address);
    if (code) {
        const auto normal = normalise_address(address);
        if (!normal) fail("a code from an address the parser refuses", address);
        if (host_of(*normal) != "auth") fail("a code from another scheme or host", address);
        if (form_decode(*code).size() > code->size()) fail("decoding grew the code", address);
    } else if (size >= 12 && code.error().find(address) != std::string::npos) {
        fail("the error text holds the address", address);
    }
    if (form_decode(address).size() > address.size()) fail("decoding grew the text", address);

    // Only valid UTF-8 travels in a JSON payload.
    const auto payload = base::Json::parse("[" + base::Json(std::string(address)).dump(-1, ' ', false,
                                                                                       base::Json::error_handler_t::replace) +
                                               "]",
                                           nullptr, false);
    if (payload.is_discarded()) return 0;
    for (const auto& link : parse_auth_callback(payload)) {
        // The payload reader only sorts (the callback check above decides); a sign-in it passes
        // on still names the sign-in host and a code.
        if (link.kind == DeepLinkKind::PlatformSignIn &&
            (link.address.find("code=") == std::string::npos || link.address.find("://auth") == std::string::npos)) {
            fail("a sign-in without the sign-in host or a code", address);
        }
    }
    return 0;
}
