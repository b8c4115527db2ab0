#pragma once
// The system clipboard as the position poller sees it: a number that changes with every new
// content, and the content as text, read with a bound on its length and on the wait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace platform {

enum class ClipboardStatus {
    Text,     // `text` holds the content (valid UTF-8)
    NoText,   // nothing readable as text
    Busy,     // the clipboard could not be read now; try again later
    TooLong,  // more than the asked number of scalar values; not read whole
};

struct ClipboardRead {
    ClipboardStatus status = ClipboardStatus::NoText;
    std::string text;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Changes whenever the clipboard gets a new content (a new copy, even of the same text).
    virtual std::uint32_t sequence_number() = 0;
    // Reads at most `max_scalars` + 1 scalar values; anything longer is TooLong. Invalid UTF-8
    // is replaced by U+FFFD.
    virtual ClipboardRead read_text(std::size_t max_scalars) = 0;
};

// The X11 clipboard selection on its own display connection (`display` null: $DISPLAY). The
// sequence number counts XFixes selection-owner changes since the object was made; the text is
// asked for as UTF8_STRING and an owner that does not answer within `timeout` reads as Busy.
// One thread at a time may use the object.
base::Result<std::unique_ptr<Clipboard>> open_x11_clipboard(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(500), const char* display = nullptr);

// A clipboard in memory for tests.
class FakeClipboard final : public Clipboard {
public:
    std::uint32_t sequence_number() override;
    ClipboardRead read_text(std::size_t max_scalars) override;

    // A new copy of `text` (the sequence number moves on).
    void set_text(std::string text);
    // A new content that holds no text.
    void set_no_text();
    // While busy, every read answers Busy.
    void set_busy(bool busy);
    // Number of read_text calls so far.
    std::size_t reads() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t sequence_ = 0;
    std::optional<std::string> text_;
    bool busy_ = false;
    std::size_t reads_ = 0;
};

}  // namespace platform
