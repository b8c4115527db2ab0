/*
 * Chooses the key that signed update data is checked against: an override that is set but does not
 * parse comes back as an error naming the variable, not as the built-in key, while an empty one
 * counts as unset.
 */
#include "update/release_key.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/http_client.hpp"

namespace thevorn_overlay_lib::update {

base::Result<base::Ed25519PublicKey> release_public_key(std::string_view platform_origin) {
    const char* override_text = std::getenv("THEVORN_UPDATE_PUBLIC_KEY");
    if (override_text != nullptr && *override_text != '\0' &&
        base::http::is_loopback_host(base::http::url_host(platform_origin))) {
        auto key = base::parse_ed25519_public_key(override_text);
        if (!key) return base::fail(fmt::format("THEVORN_UPDATE_PUBLIC_KEY: {}", key.error()));
        return key;
    }
    return base::parse_ed25519_public_key(kReleasePublicKey);
}

}  // namespace thevorn_overlay_lib::update
