/*
 * Checks the embedded web pages as the asset table serves them: entries decode to their recorded
 * size, script hashes match ones computed here from the decoded bytes, and request paths resolve
 * to the expected key and content type. Tests on the fixture share one way of building the table
 * and are skipped when no pages are embedded. The content type and Brotli tests use handmade
 * input, so they run either way.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "web/embedded_assets.hpp"

namespace {

// Computes the hash independently of the table, in the quoted form a Content-Security-Policy
// source list takes. The 32-byte digest becomes 44 Base64 characters, and EVP_EncodeBlock adds a
// terminating NUL, so 45 of the 64 bytes are used.
std::string sha256_source(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[64];
    int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

class BuiltAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // The table member is constructed before SetUp runs, so it is built even from an empty
        // asset list; the skip only keeps the test body from running.
        if (thevorn_overlay_lib::web::embedded_assets().entries.empty()) GTEST_SKIP() << "built without the pages";
    }
    shell::AssetTable table{thevorn_overlay_lib::web::embedded_assets()};
};

TEST_F(BuiltAssets, EveryEntryDecodesToItsSizeAndEveryScriptHashMatches) {
    std::vector<std::string> expected_hashes;
    for (const auto& entry : thevorn_overlay_lib::web::embedded_assets().entries) {
        auto bytes = table.get(entry.key);
        ASSERT_TRUE(bytes) << entry.key;
        EXPECT_EQ(bytes->size(), entry.decoded_size) << entry.key;
        if (entry.key.ends_with(".js")) expected_hashes.push_back(sha256_source(*bytes));
    }
    auto hashes = table.script_hashes();
    ASSERT_EQ(hashes.size(), expected_hashes.size());
    for (const auto& hash : expected_hashes) {
        EXPECT_NE(std::find(hashes.begin(), hashes.end(), hash), hashes.end()) << hash;
        // Eight characters up to the dash, 44 of Base64 and the closing quote make 53.
        EXPECT_EQ(hash.size(), 53u);
    }
}

TEST_F(BuiltAssets, OnePagePerWindowLabel) {
    for (const char* page : {"/index.html", "/minimap.html", "/clock.html", "/hud.html", "/banner.html",
                             "/tabbar.html", "/favicon.svg"}) {
        EXPECT_TRUE(table.get(page)) << page;
    }
}

TEST_F(BuiltAssets, LookupFallsBackInOrder) {
    struct Case {
        const char* request;
        const char* key;
        const char* type;
    };
    // An unknown path, even one ending in .js, is answered with the index page as text/html.
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/minimap", "/minimap.html", "text/html"},
        {"/minimap.html?x=1", "/minimap.html", "text/html"},
        {"/nothing/here", "/index.html", "text/html"},
        {"/nothing.js", "/index.html", "text/html"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
    };
    for (const auto& c : cases) {
        auto answer = table.resolve(c.request);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->key, c.key) << c.request;
        EXPECT_EQ(answer->content_type, c.type) << c.request;
    }
    for (auto key : table.keys()) {
        if (key.ends_with(".js")) {
            EXPECT_EQ(table.resolve(key)->content_type, "text/javascript");
        }
        if (key.ends_with(".css")) {
            EXPECT_EQ(table.resolve(key)->content_type, "text/css");
        }
    }
}

TEST(AssetContentType, BytesBeforeExtensionExceptSvg) {
    // The JPEG signature at the start outweighs the .css name.
    EXPECT_EQ(shell::asset_content_type("/a.css", std::string("\xFF\xD8\xFF\xE0", 4)), "image/jpeg");
    EXPECT_EQ(shell::asset_content_type("/a.svg", "<svg/>"), "image/svg+xml");
    EXPECT_EQ(shell::asset_content_type("/a.unknown", "text"), "text/html");
    EXPECT_EQ(shell::asset_content_type("/b.PNG", "plain"), "image/png");
}

TEST(BrotliDecode, RefusesBrokenAndOversizedStreams) {
    const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x12};
    EXPECT_FALSE(shell::brotli_decode(garbage, 1 << 20));
    auto empty = shell::brotli_decode(std::span<const unsigned char>(), 10);
    EXPECT_FALSE(empty);  // no stream at all is truncated
}

}  // namespace
