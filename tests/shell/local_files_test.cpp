/*
 * Builds a small directory tree on disk, asks a file server for paths in it and checks status,
 * type, size and bytes of the answers. Each fixture test gets a fresh tree, lays extra files or
 * links into it where needed, then makes a server for the root with two allowed folders. Requests
 * pass through one encoder, and bodies are read back through the descriptor in the answer. The
 * last test checks the percent decoder by itself.
 */
#include "shell/local_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Escapes each slash so the whole absolute path travels as one segment: "/a/b" becomes
// "/%2Fa%2Fb". Other bytes pass unchanged, so a percent sign in the path would not survive
// decoding.
std::string encoded(const fs::path& path) {
    std::string out = "/";
    for (char c : path.string()) {
        if (c == '/') {
            out += "%2F";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// What a reader of the answer's stream gets.
std::string read_all(const shell::LocalFileAnswer& answer) {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Reading at an explicit offset leaves the descriptor's own position alone. An error ends
        // the loop like end of file, so it shows up as a body that is too short.
        ssize_t n = ::pread(answer.file.get(), buffer, sizeof buffer, at);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("thevorn-local-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; the id keeps test
        // processes running at once apart.
        fs::remove_all(root);
        fs::create_directories(root / "basemap");
        fs::create_directories(root / "cache/skinviewer");
        fs::create_directories(root / "cache/other");
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk
        // before a server looks.
        std::ofstream(root / "basemap/tile.png") << "\x89PNG\r\n\x1A\nrest";
        std::ofstream(root / "cache/skinviewer/model.glb") << "glTF";
        std::ofstream(root / "cache/other/x.json") << "{}";
        std::ofstream(root / "thevornzandri_auth_token.bin") << "secret";
        // Both links sit inside an allowed folder but lead out of it: one to a file in the root,
        // the other to the whole cache folder, of which only skinviewer is allowed.
        fs::create_symlink(root / "thevornzandri_auth_token.bin", root / "basemap/link.bin");
        fs::create_symlink(root / "cache", root / "basemap/dirlink");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(LocalFiles, ServesOnlyTheAllowedFoldersAfterResolvingLinks) {
    shell::LocalFileServer server(root, {"basemap", "cache/skinviewer"});
    struct Case {
        fs::path path;
        int status;
    };
    // Joining paths does not normalise them, so the ".." parts reach the server. The last two rows
    // ask for the same absent file: spelled plainly it is 404, spelled through ".." it is 403.
    const Case cases[] = {
        {root / "basemap/tile.png", 200},
        {root / "cache/skinviewer/model.glb", 200},
        {root / "thevornzandri_auth_token.bin", 403},
        {root / "basemap/../thevornzandri_auth_token.bin", 403},
        {root / "basemap/link.bin", 403},
        {root / "basemap/dirlink/other/x.json", 403},
        {root / "cache/other/x.json", 403},
        {"/etc/passwd", 403},
        {root / "basemap/missing.png", 404},
        {root / "basemap/../basemap/missing.png", 403},
    };
    for (const auto& c : cases) {
        auto answer = server.serve(encoded(c.path));
        EXPECT_EQ(answer.status, c.status) << c.path;
    }
    auto tile = server.serve(encoded(root / "basemap/tile.png"));
    EXPECT_EQ(tile.content_type, "image/png");
    EXPECT_EQ(read_all(tile).substr(0, 4), "\x89PNG");
    // Eight signature bytes and the four of "rest".
    EXPECT_EQ(tile.size, 12u);
    // Refusals hand out no file.
    EXPECT_FALSE(server.serve(encoded(root / "thevornzandri_auth_token.bin")).file);
}

// The file is handed over open, not read: a large file costs nothing until it is streamed, and
// the type still comes from its first bytes.
TEST_F(LocalFiles, LargeFilesAreHandedOverOpenWithTheirSizeAndType) {
    std::string big(8 * 1024 * 1024, 'x');
    // Swaps three bytes for three, so the length stays 8 MiB. The .bin name says nothing about
    // pictures, which leaves these bytes as the source of image/jpeg.
    big.replace(0, 3, "\xFF\xD8\xFF");
    std::ofstream(root / "cache/skinviewer/texture.bin", std::ios::binary) << big;
    shell::LocalFileServer server(root, {"basemap", "cache/skinviewer"});
    auto answer = server.serve(encoded(root / "cache/skinviewer/texture.bin"));
    ASSERT_EQ(answer.status, 200);
    // Stops here without a file, since the checks below use its descriptor.
    ASSERT_TRUE(answer.file);
    EXPECT_EQ(answer.size, big.size());
    EXPECT_EQ(answer.content_type, "image/jpeg");
    EXPECT_EQ(::lseek(answer.file.get(), 0, SEEK_CUR), 0);  // the stream starts at the first byte
    EXPECT_EQ(read_all(answer), big);
}

// Pictures, models, fonts and data keep their type; whatever a browser would run as a document
// or script comes as plain bytes, whatever its name or first bytes say.
TEST_F(LocalFiles, OnlyImageModelFontAndDataTypesAreServedAsSuch) {
    shell::LocalFileServer server(root, {"basemap", "cache/skinviewer"});
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    // Bytes holding NULs are given with an explicit length; otherwise "RIFF" would lose the rest
    // and "\0asm" would be empty. In page.png.html the last extension counts, and looks.png keeps
    // an image type although it holds markup.
    const Case cases[] = {
        {"tile.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"photo.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"model.glb", "glTF", "model/gltf-binary"},
        {"font.woff2", "wOF2", "font/woff2"},
        {"meta.json", "{}", "application/json"},
        {"page.html", "<html><script>1</script></html>", "application/octet-stream"},
        {"page.htm", "<html></html>", "application/octet-stream"},
        {"no_extension", "<script>1</script>", "application/octet-stream"},
        {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>1</script></svg>", "application/octet-stream"},
        {"code.js", "alert(1)", "application/octet-stream"},
        {"style.css", "body{}", "application/octet-stream"},
        {"module.wasm", std::string("\0asm", 4), "application/octet-stream"},
        {"page.png.html", "<html></html>", "application/octet-stream"},
        {"looks.png", "<html><script>1</script></html>", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(root / "cache/skinviewer" / c.name, std::ios::binary) << c.bytes;
        auto answer = server.serve(encoded(root / "cache/skinviewer" / c.name));
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, c.type);
    }
}

TEST_F(LocalFiles, AllowedFolderThatIsALinkOutIsRefused) {
    // The link cannot be created while the real folder is still there. It is in place before the
    // server is built, so resolving the allowed folders at that point must not make /etc an
    // allowed one.
    fs::remove_all(root / "cache/skinviewer");
    fs::create_symlink("/etc", root / "cache/skinviewer");
    shell::LocalFileServer server(root, {"basemap", "cache/skinviewer"});
    EXPECT_EQ(server.serve(encoded(root / "cache/skinviewer/hostname")).status, 403);
}

// "%2F" and "%20" decode to a slash and a space. The refused inputs lack a second digit, use
// digits that are not hex, or decode to a NUL, which would cut a path short in C calls.
TEST(PercentDecode, RefusesBrokenEscapesAndNul) {
    EXPECT_EQ(shell::percent_decode("%2Fa%20b").value(), "/a b");
    EXPECT_FALSE(shell::percent_decode("%2"));
    EXPECT_FALSE(shell::percent_decode("%zz"));
    EXPECT_FALSE(shell::percent_decode("a%00b"));
}

}  // namespace
