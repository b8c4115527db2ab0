#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/hotkeys/parser.hpp"

namespace {

using thevorn_overlay_lib::app::parse_hotkey;
using thevorn_overlay_lib::app::ParsedHotkey;

struct Case {
    std::string text;
    std::optional<ParsedHotkey> expected;
};

TEST(HotkeyParser, ReadsEveryFormOfTheGrammar) {
    const std::optional<ParsedHotkey> none;
    const Case cases[] = {
        {"Ctrl+Shift+M", ParsedHotkey{0x4006, 0x4D}},
        {"CTRL+SHIFT+M", ParsedHotkey{0x4006, 0x4D}},
        {"ctrl + shift + m", ParsedHotkey{0x4006, 0x4D}},
        {"  Shift+Ctrl+M  ", ParsedHotkey{0x4006, 0x4D}},
        {"\tCtrl\u00A0+\u3000Shift+M", ParsedHotkey{0x4006, 0x4D}},  // tab, no-break and ideographic spaces
        {"Control+Alt+Delete", ParsedHotkey{0x4003, 0x2E}},
        {"F8", ParsedHotkey{0x4000, 0x77}},
        {"Alt+1", ParsedHotkey{0x4001, 0x31}},
        {"Win+Space", ParsedHotkey{0x4008, 0x20}},
        {"Meta+Space", ParsedHotkey{0x4008, 0x20}},
        {"mouse4", ParsedHotkey{0x4000, 0x05}},
        {"Ctrl+mouse1", ParsedHotkey{0x4002, 0x01}},
        {"mouse3", ParsedHotkey{0x4000, 0x04}},
        {"Ctrl+Plus", ParsedHotkey{0x4002, 0xBB}},
        {"Ctrl+Minus", ParsedHotkey{0x4002, 0xBD}},
        {"Ctrl++", none},
        {"", none},
        {"+", none},
        {"Ctrl", none},
        {"Ctrl+", none},
        {"Ctrl+Shift", none},
        {"A+B", none},
        {"Ctrl+A+B", ParsedHotkey{0x4002, 0x42}},
        {"Ctrl+Foo", none},
        {"Ctrl+Foo+M", ParsedHotkey{0x4002, 0x4D}},
        {"Ctrl+vk7b", ParsedHotkey{0x4002, 0x7B}},
        {"Ctrl+VK7B", ParsedHotkey{0x4002, 0x7B}},
        {"Ctrl+vkzz", none},
        {"Ctrl+A+vkzz", none},
        {"Ctrl+vkzz+A", ParsedHotkey{0x4002, 0x41}},
        {"F24", ParsedHotkey{0x4000, 0x87}},
        {"F25", none},
        {"F0", none},
        {"F99999999999999999999", none},
        {"Ctrl+F1+F25", ParsedHotkey{0x4002, 0x70}},
        {"F01", ParsedHotkey{0x4000, 0x70}},
        {"f", ParsedHotkey{0x4000, 0x46}},
        {"F1x", none},
        {"ñ", ParsedHotkey{0x4000, 0xF1}},
        {"Ñ", ParsedHotkey{0x4000, 0xF1}},
        {",", ParsedHotkey{0x4000, 0x2C}},
        {"Ctrl+Up", ParsedHotkey{0x4002, 0x26}},
        {"Alt+PageDown", ParsedHotkey{0x4001, 0x22}},
        {"Enter", ParsedHotkey{0x4000, 0x0D}},
        {"Return", ParsedHotkey{0x4000, 0x0D}},
        {"Esc", none},  // no abbreviations
        {"Ctrl+\xff", none},  // a broken byte is not a character
        {"Ctrl+\xf0", none},  // a cut four-byte sequence at the very end
        {"\xf0\x9f\x98", none},
        {"\xe2\x8b+Shift", none},
        {"\xc3\x91+\xf5", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hotkey(c.text), c.expected) << "text: '" << c.text << "'";
    }
}

// Broken text that ends right before memory the program may not read: the reader must stay
// inside the text it was given (a cut multi-byte sequence once sent it past the end).
TEST(HotkeyParser, BrokenTextAtTheEndOfReadableMemoryIsReadInBounds) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    for (const std::string text : {"Ctrl+\xf0", "\xf0\x9f\x98", "Alt+\xe2\x8b", "\xc3\x91+\xf5"}) {
        char* at = static_cast<char*>(pages) + page - text.size();
        std::memcpy(at, text.data(), text.size());
        EXPECT_EQ(parse_hotkey(std::string_view(at, text.size())), std::nullopt);
    }
    ::munmap(pages, 2 * page);
}

// The settings page writes only binding texts that its table lists as readable; the core reads
// each of them exactly as the page's own reader does.
TEST(HotkeyParser, ReadsThePagesTableAsThePageDoes) {
    // tests/app/data -> the source root, by name: the data folder itself need not exist.
    const auto root = std::filesystem::path(THEVORN_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    const auto table_path = root / "web/test/fixtures/hotkey-specs.json";
    std::ifstream in(table_path);
    ASSERT_TRUE(in) << table_path;
    const auto table = nlohmann::json::parse(in);
    const auto hex = [](const nlohmann::json& value) {
        return static_cast<std::uint32_t>(std::stoul(value.get<std::string>(), nullptr, 16));
    };
    ASSERT_FALSE(table.at("specs").empty());
    for (const auto& row : table.at("specs")) {
        const auto text = row.at("spec").get<std::string>();
        const std::optional<ParsedHotkey> expected =
            row.at("vk").is_null() ? std::nullopt : std::optional(ParsedHotkey{hex(row.at("modifiers")), hex(row.at("vk"))});
        EXPECT_EQ(parse_hotkey(text), expected) << "text: '" << text << "'";
    }
}

}  // namespace
