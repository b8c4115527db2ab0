/*
 * Pins down how the fake clipboard counts: set_text moves the sequence number, read limits are in
 * scalars, and a read counts whatever its status.
 */
#include <gtest/gtest.h>

#include "platform/clipboard.hpp"

namespace {

TEST(FakeClipboard, SequenceMovesWithEveryCopyAndLimitsCountScalars) {
    platform::FakeClipboard clipboard;
    const auto start = clipboard.sequence_number();
    EXPECT_EQ(clipboard.read_text(10).status, platform::ClipboardStatus::NoText);
    clipboard.set_text("\xc3\xa9\xc3\xa9\xc3\xa9");  // three scalars, six bytes
    // Setting the same text again still counts as a copy, hence start + 2.
    clipboard.set_text("\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(clipboard.sequence_number(), start + 2);
    EXPECT_EQ(clipboard.read_text(3).status, platform::ClipboardStatus::Text);
    EXPECT_EQ(clipboard.read_text(2).status, platform::ClipboardStatus::TooLong);
    clipboard.set_busy(true);
    EXPECT_EQ(clipboard.read_text(3).status, platform::ClipboardStatus::Busy);
    EXPECT_EQ(clipboard.reads(), 4u);
}

}  // namespace
