#pragma once
// The public half of the release signing key. The private half never enters the repository or
// CI (see README "Signing a release"). THEVORN_UPDATE_PUBLIC_KEY replaces the built-in key only
// while the platform origin is a loopback address (tests and the demo sign their own releases).
#include <string_view>

#include "base/ed25519.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::update {

// Base64 of the 32 raw bytes. A placeholder, like the platform host: the maker puts the public
// key of their release key pair here (its private half was never kept).
inline constexpr std::string_view kReleasePublicKey = "/thr3c7IKdyUcuPGBs4Wrmj9tjv9+lz6WT2VfgVzclY=";

base::Result<base::Ed25519PublicKey> release_public_key(std::string_view platform_origin);

}  // namespace thevorn_overlay_lib::update
