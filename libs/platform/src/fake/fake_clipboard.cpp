/*
 * Stands in for the system clipboard with one optional text in memory. set_text and set_no_text
 * both advance the sequence number, even when the content stays the same.
 */
#include "base/text.hpp"
#include "platform/clipboard.hpp"

namespace platform {

std::uint32_t FakeClipboard::sequence_number() {
    std::lock_guard lock(mutex_);
    return sequence_;
}

ClipboardRead FakeClipboard::read_text(std::size_t max_scalars) {
    std::lock_guard lock(mutex_);
    // Counts failed reads too; busy is tested before the content, so it hides a missing or
    // overlong text.
    ++reads_;
    if (busy_) return {ClipboardStatus::Busy, {}};
    if (!text_) return {ClipboardStatus::NoText, {}};
    // A text of exactly max_scalars still passes.
    if (base::count_scalars(*text_) > max_scalars) return {ClipboardStatus::TooLong, {}};
    return {ClipboardStatus::Text, *text_};
}

void FakeClipboard::set_text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    ++sequence_;
}

void FakeClipboard::set_no_text() {
    std::lock_guard lock(mutex_);
    text_.reset();
    ++sequence_;
}

void FakeClipboard::set_busy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
}

std::size_t FakeClipboard::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace platform
