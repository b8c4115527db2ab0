// SHA-256 (whole, streamed, from a file) and Ed25519 checks against published vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ed25519.hpp"
#include "base/sha256.hpp"

namespace {

// Turns each pair of hex digits into one byte, so "72" gives the single byte 0x72. The loop needs
// a full pair, so an odd last digit is dropped.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::hex_lower(base::sha256(c.input)), c.digest);
        // Uneven pieces give the same digest as the whole, and the hasher is reusable after finish.
        base::Sha256 hasher;
        // Data goes in before the first finish so that the check below fails if any of it is
        // carried into the next digest.
        hasher.update("ignored");
        (void)hasher.finish();
        // 4093 is not a multiple of SHA-256's 64-byte block (63 blocks and 61 bytes), so pieces
        // end inside a block and the hasher must keep the rest. The million letters take 245
        // pieces, the last one 1308 bytes long.
        for (std::size_t at = 0; at < c.input.size(); at += 4093) {
            hasher.update(std::string_view(c.input).substr(at, 4093));
        }
        EXPECT_EQ(base::hex_lower(hasher.finish()), c.digest);
    }
}

TEST(Sha256, FileDigestAndMissingFile) {
    const auto path = std::filesystem::temp_directory_path() / ("sha256_test_" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, so all 200003 bytes are in the file before it is
        // hashed.
        std::ofstream out(path, std::ios::binary);
        out << std::string(200000, 'x') << "abc";
    }
    auto digest = base::sha256_file(path);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, base::sha256(std::string(200000, 'x') + "abc"));
    std::filesystem::remove(path);
    // With the file gone the result carries no value, so a missing file cannot be mistaken for an
    // empty one.
    EXPECT_FALSE(base::sha256_file(path).has_value());
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519, VerifiesPublishedSignaturesAndRefusesAnyChange) {
    auto key = base::parse_ed25519_public_key("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    ASSERT_TRUE(key.has_value()) << key.error();
    const std::string sig1 = from_hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
        "24655141438e7a100b");
    EXPECT_TRUE(base::ed25519_verify(*key, "", sig1));
    EXPECT_FALSE(base::ed25519_verify(*key, "x", sig1));
    std::string flipped = sig1;
    // Flips the lowest bit of one byte. The length stays at 64, so the refusal has to come from
    // the signature check itself.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(base::ed25519_verify(*key, "", flipped));
    // A signature is 64 bytes long, and one cut to 63 must be refused, not read past its end.
    EXPECT_FALSE(base::ed25519_verify(*key, "", sig1.substr(0, 63)));

    // The same kind of key in its PEM form, where the base64 text holds a small DER structure
    // around the 32 key bytes.
    const std::string pem =
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=\n-----END PUBLIC KEY-----\n";
    auto key2 = base::parse_ed25519_public_key(pem);
    ASSERT_TRUE(key2.has_value()) << key2.error();
    const std::string sig2 = from_hex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
        "eeb00d291612bb0c00");
    EXPECT_TRUE(base::ed25519_verify(*key2, from_hex("72"), sig2));
    // Message and signature match each other here, so only the wrong key can cause the refusal.
    EXPECT_FALSE(base::ed25519_verify(*key, from_hex("72"), sig2));  // another key
}

TEST(Ed25519, ReadsKeysAndSignaturesInTheirTwoFormsOnly) {
    EXPECT_FALSE(base::parse_ed25519_public_key("").has_value());
    EXPECT_FALSE(base::parse_ed25519_public_key("AAAA").has_value());  // 3 bytes
    // The PEM frame is right but its content is only 3 bytes, so the frame alone is not enough.
    EXPECT_FALSE(base::parse_ed25519_public_key("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----").has_value());
    const std::string raw(64, '\x01');
    EXPECT_EQ(base::read_ed25519_signature(raw).value(), raw);
    // Base64 turns 64 bytes into 88 characters, so the length tells this form from the raw one.
    const std::string b64 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ==";
    // Spaces and line ends around the base64 text are ignored, as when it is read from a file with
    // a final newline.
    EXPECT_EQ(base::read_ed25519_signature("  " + b64 + "\n").value(), raw);
    EXPECT_FALSE(base::read_ed25519_signature("short").has_value());
    // One byte more than a raw signature, and not the base64 form of one either, so it is refused
    // instead of being cut to 64.
    EXPECT_FALSE(base::read_ed25519_signature(std::string(65, 'a')).has_value());
}

}  // namespace
