// tools/sign-release with a key pair made here: the manifest gains the executable's digest and
// size, and the signature it writes is one the updater accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/ed25519.hpp"
#include "base/sha256.hpp"
#include "release_signer.hpp"
#include "update/manifest.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SignRelease, WritesDigestSizeAndAnAcceptedSignature) {
    std::string pattern = (fs::temp_directory_path() / "thevorn_sign_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    thevorn_fakes::ReleaseSigner signer;
    std::ofstream(dir / "key.pem") << signer.private_key_pem();
    std::ofstream(dir / "version.json") << R"({"latest": "0.2.115", "minVersion": "0.2.0", "downloadExe": "https://h/x"})";
    const std::string exe(1234567, 'e');
    std::ofstream(dir / "exe", std::ios::binary) << exe;

    const std::string command = std::string("'") + THEVORN_SOURCE_DIR + "/tools/sign-release' '" + (dir / "key.pem").string() +
                                "' '" + (dir / "version.json").string() + "' '" + (dir / "exe").string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const auto body = read_bytes(dir / "version.json");
    auto manifest = thevorn_overlay_lib::update::read_version_manifest(body);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->sha256, base::hex_lower(base::sha256(exe)));
    EXPECT_EQ(manifest->size, exe.size());
    auto key = base::parse_ed25519_public_key(signer.public_key_pem());
    ASSERT_TRUE(key.has_value());
    auto signature = base::read_ed25519_signature(read_bytes(dir / "version.json.sig"));
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(base::ed25519_verify(*key, body, *signature));
    EXPECT_FALSE(base::ed25519_verify(*key, body + " ", *signature));
    fs::remove_all(dir);
}

}  // namespace
