#pragma once
// What the platform fake and the room fake agree on about proximity voice, without talking to
// each other: a signed-in session's voice identity comes from its platform token, and the voice
// server's access tokens are JWTs signed with the secret the voice server checks.
#include <string>
#include <string_view>

namespace thevorn_fakes {

// "v-" and 16 hex digits of the token's SHA-256: the same session gets the same identity in the
// voice room and in the room websocket's voice states.
std::string voice_identity(std::string_view platform_token);

// An HS256 JWT for the voice server: `sub` the identity, `name`, a `video` grant to join `room`,
// valid `ttl_seconds` from now.
std::string voice_access_token(std::string_view secret, std::string_view identity, std::string_view name,
                               std::string_view room, long ttl_seconds = 3600);

}  // namespace thevorn_fakes
