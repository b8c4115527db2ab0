// The protected blob itself: what comes back, and that every damaged, foreign or unkeyed input
// fails cleanly (the callers read any failure as "no token").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/user_data.hpp"

namespace {

using platform::FakeUserDataKeyStore;
using platform::protect_user_data;
using platform::unprotect_user_data;
using testing::MatchesRegex;

// "<message> (0x<8 upper-case hex digits>)"
const char* const kErrorForm = R"(.+ \(0x[0-9A-F]{8}\))";
const std::string kSavedToken = R"({"token":"tok_3f9a2c7e1b5d4860a9e2f17c3b6d8e05"})";

// Takes the length from the view, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ProtectUserData, RoundTripGivesBackEveryByte) {
    std::string binary(300, '\0');
    // 7 and 256 share no factor, so the first 256 positions give each byte value once: position 37
    // gives 259, which wraps to 3. The 300 bytes therefore include zeros and values above 0x7f.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    // The sizes run from nothing to 70000 bytes, more than a 16-bit length (at most 65535) could
    // hold.
    const std::vector<std::string> inputs = {"", "{}", kSavedToken, binary, std::string(70000, 'x')};
    FakeUserDataKeyStore keys;
    for (const std::string& input : inputs) {
        auto blob = protect_user_data(keys, input);
        ASSERT_TRUE(blob) << blob.error();
        auto plain = unprotect_user_data(keys, *blob);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(*plain, bytes(input)) << "input of " << input.size() << " bytes";
    }
    // Five inputs through one store: the first makes the key and the other four reuse it.
    EXPECT_EQ(keys.keys_made(), 1u);
}

TEST(ProtectUserData, BlobHoldsNoClearTextAndNeverRepeats) {
    FakeUserDataKeyStore keys;
    auto first = protect_user_data(keys, kSavedToken);
    auto second = protect_user_data(keys, kSavedToken);
    ASSERT_TRUE(first && second);
    const std::string blob(first->begin(), first->end());
    EXPECT_EQ(blob.find("tok_3f9a2c7e"), std::string::npos);
    EXPECT_EQ(blob.find("token"), std::string::npos);
    // A fresh nonce each time: the same text never gives the same blob.
    EXPECT_NE(*first, *second);
}

TEST(ProtectUserData, AnotherKeyFails) {
    FakeUserDataKeyStore mine;
    FakeUserDataKeyStore theirs;
    auto blob = protect_user_data(theirs, kSavedToken);
    ASSERT_TRUE(blob);
    // Gives this store a key of its own. Without it the read would fail for want of any key and
    // say nothing about a wrong one.
    ASSERT_TRUE(mine.find_or_make_key());
    auto plain = unprotect_user_data(mine, *blob);
    ASSERT_FALSE(plain);
    EXPECT_THAT(plain.error(), MatchesRegex(kErrorForm));
}

TEST(ProtectUserData, EveryFlippedByteFails) {
    FakeUserDataKeyStore keys;
    auto blob = protect_user_data(keys, R"({"token":"abc"})");
    ASSERT_TRUE(blob);
    // Goes through every position of the blob, so whatever surrounds the encrypted text must be
    // checked as well.
    for (std::size_t at = 0; at < blob->size(); ++at) {
        // Flips the lowest bit, the highest bit and then all eight. No mask is zero, so the byte
        // always changes.
        for (std::uint8_t mask : {0x01, 0x80, 0xff}) {
            // Starts from the good blob each time, so exactly one byte is wrong.
            std::vector<std::uint8_t> changed = *blob;
            changed[at] ^= mask;
            auto plain = unprotect_user_data(keys, changed);
            ASSERT_FALSE(plain) << "byte " << at << " mask " << int(mask);
            EXPECT_THAT(plain.error(), MatchesRegex(kErrorForm));
        }
    }
}

TEST(ProtectUserData, CutOrLengthenedBlobFails) {
    FakeUserDataKeyStore keys;
    auto blob = protect_user_data(keys, R"({"token":"abc"})");
    ASSERT_TRUE(blob);
    // Tries every shorter length, from an empty blob to one missing only its last byte.
    for (std::size_t size = 0; size < blob->size(); ++size) {
        std::vector<std::uint8_t> cut(blob->begin(), blob->begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(unprotect_user_data(keys, cut)) << "cut to " << size << " bytes";
    }
    std::vector<std::uint8_t> longer = *blob;
    // One zero byte too many must fail as well, not be ignored as padding.
    longer.push_back(0);
    EXPECT_FALSE(unprotect_user_data(keys, longer));
}

TEST(ProtectUserData, PlainJsonFailsWithOrWithoutAKey) {
    FakeUserDataKeyStore keys;
    // Besides the token these are 0, 2, 4 and 64 bytes long, so very short texts must give a
    // proper error too.
    const std::vector<std::string> never_protected = {kSavedToken, "", "{}", "TVPD", std::string(64, 'A')};
    for (const std::string& text : never_protected) {
        auto plain = unprotect_user_data(keys, text);
        ASSERT_FALSE(plain) << text;
        EXPECT_THAT(plain.error(), MatchesRegex(kErrorForm));
    }
    // Reading makes no key.
    EXPECT_EQ(keys.keys_made(), 0u);
    // Now the store has a key, so the next failure must come from the text itself and not from a
    // missing key.
    ASSERT_TRUE(protect_user_data(keys, "x"));
    EXPECT_FALSE(unprotect_user_data(keys, kSavedToken));
}

TEST(ProtectUserData, LostKeyFailsAndIsNotRemadeByReading) {
    FakeUserDataKeyStore keys;
    auto blob = protect_user_data(keys, kSavedToken);
    ASSERT_TRUE(blob);
    keys.lose_key();
    auto plain = unprotect_user_data(keys, *blob);
    ASSERT_FALSE(plain);
    EXPECT_THAT(plain.error(), MatchesRegex(kErrorForm));
    // Still the one key from the first protect: the failed read made none.
    EXPECT_EQ(keys.keys_made(), 1u);
    // The next save makes a new key; the old blob stays unreadable.
    ASSERT_TRUE(protect_user_data(keys, kSavedToken));
    EXPECT_EQ(keys.keys_made(), 2u);
    EXPECT_FALSE(unprotect_user_data(keys, *blob));
}

TEST(ProtectUserData, KeyStoreFailureIsTheErrorAndNoBlob) {
    FakeUserDataKeyStore keys;
    auto blob = protect_user_data(keys, kSavedToken);
    ASSERT_TRUE(blob);
    keys.fail_with("the keyring is locked");
    auto failed = protect_user_data(keys, kSavedToken);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error(), MatchesRegex(kErrorForm));
    EXPECT_THAT(failed.error(), testing::HasSubstr("the keyring is locked"));
    // The blob is good and was made by this store, so the error must carry the store's own message
    // and not look like a damaged blob.
    auto unreadable = unprotect_user_data(keys, *blob);
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error(), testing::HasSubstr("the keyring is locked"));
    // Ends the failure. The blob opens again, so the failed calls neither lost nor replaced the
    // key.
    keys.fail_with(std::nullopt);
    EXPECT_TRUE(unprotect_user_data(keys, *blob));
}

}  // namespace
