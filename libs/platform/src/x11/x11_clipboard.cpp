// The CLIPBOARD selection through Xlib: XFixes owner-change notifications stand for the
// clipboard sequence number, and the text is converted to UTF8_STRING into a property of a
// private unmapped window, waiting a bounded time for the owner's answer.
#include <poll.h>

#include <string_view>

// Ours first: Xlib defines macros (Status, None, Bool) that clash with C++ names.
#include "base/text.hpp"
#include "platform/clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "x_error_trap.hpp"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Owns the display connection and the window. Events are taken in only while one of its methods
// runs, so the change count catches up on the next call and not in the background.
class X11Clipboard final : public Clipboard {
public:
    X11Clipboard(Display* display, int fixes_event_base, std::chrono::milliseconds timeout)
        : display_(display), fixes_event_base_(fixes_event_base), timeout_(timeout) {
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        incr_ = XInternAtom(display_, "INCR", False);
        property_ = XInternAtom(display_, "THEVORN_CLIPBOARD", False);
        const Window root = DefaultRootWindow(display_);
        // An owner's SelectionNotify reaches the client that created this window without an event
        // mask being selected. The window also holds the property the text arrives in.
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        // Besides a new owner, the loss of one counts as a change: its window being destroyed or
        // its client closing.
        XFixesSelectSelectionInput(display_, root, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        // The round trip makes sure the server has processed the requests above, so owner changes
        // after construction are reported.
        XSync(display_, False);
    }

    ~X11Clipboard() override {
        // The window goes first, while the connection still works; release_connection undoes the
        // adopt_connection of open_x11_clipboard and needs the display before XCloseDisplay frees
        // it.
        XDestroyWindow(display_, window_);
        x11::release_connection(display_);
        XCloseDisplay(display_);
    }

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Counts the owner changes seen since construction. It starts at 0 and wraps, so compare two
    // values for being different, not for which is greater.
    std::uint32_t sequence_number() override {
        drain_events(nullptr);
        return changes_;
    }

    ClipboardRead read_text(std::size_t max_scalars) override {
        // A late answer to an earlier request must not be taken for this one.
        XDeleteProperty(display_, window_, property_);
        // Passing null throws away old conversion answers, while owner changes among the queued
        // events are still counted.
        drain_events(nullptr);
        XConvertSelection(display_, clipboard_, utf8_, property_, window_, CurrentTime);
        XFlush(display_);

        const auto deadline = SteadyClock::now() + timeout_;
        XSelectionEvent answer{};
        bool answered = false;
        while (!answered) {
            // The queue is emptied before each poll, because Xlib may already have read the answer
            // from the socket, and poll would then wait for bytes that do not come.
            answered = drain_events(&answer);
            if (answered) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            // Less than one whole millisecond left rounds down to 0 and ends the wait. With a
            // timeout of 0 the events are looked at once and then Busy is returned.
            if (left.count() <= 0) return {ClipboardStatus::Busy, {}};
            // The result of poll is not needed: after input, a signal or a timeout the loop checks
            // the events and the deadline again.
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
        // An owner that cannot give UTF8_STRING answers with no property, and so does the server
        // when nobody owns the selection.
        if (answer.property == None) return {ClipboardStatus::NoText, {}};
        return fetch_property(max_scalars);
    }

private:
    // Handles every queued event; true when a conversion answer for our window was among them.
    bool drain_events(XSelectionEvent* answer) {
        // XPending also flushes requests and reads what has arrived, without blocking. If several
        // answers are queued, the last one is kept.
        bool got = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == fixes_event_base_ + XFixesSelectionNotify) {
                ++changes_;
            } else if (event.type == SelectionNotify && event.xselection.requestor == window_ && answer != nullptr) {
                *answer = event.xselection;
                got = true;
            }
        }
        return got;
    }

    ClipboardRead fetch_property(std::size_t max_scalars) {
        // Every scalar takes at most four bytes, so this many 32-bit units hold max + 1 of them.
        const long units = static_cast<long>(max_scalars + 1);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long bytes_after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units: a limit of 100 asks for 101 units, 404 bytes, and
        // anything longer shows as bytes_after above 0. AnyPropertyType lets the type be judged
        // below.
        const int status = XGetWindowProperty(display_, window_, property_, 0, units, False, AnyPropertyType, &type,
                                              &format, &count, &bytes_after, &data);
        XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        if (status != Success) return {ClipboardStatus::NoText, {}};
        ClipboardRead read;
        if (type == incr_ || bytes_after > 0) {
            // An incremental transfer is only used for contents far beyond our limit.
            read.status = ClipboardStatus::TooLong;
        } else if (type != utf8_ || format != 8 || data == nullptr) {
            // A property that does not exist ends up here too, with type None and format 0.
            read.status = ClipboardStatus::NoText;
        } else {
            // count is in items of the given format, which are bytes here because the format is 8.
            std::string_view raw(reinterpret_cast<const char*>(data), count);
            if (const auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
            std::string text;
            text.reserve(raw.size());
            std::size_t scalars = 0;
            for (std::size_t pos = 0; pos < raw.size();) {
                base::append_utf8(text, base::next_scalar(raw, pos));
                ++scalars;
            }
            // The byte limit alone does not settle this: with a limit of 100, 300 ASCII characters
            // fit in the 404 bytes, yet are too many.
            if (scalars > max_scalars) {
                read.status = ClipboardStatus::TooLong;
            } else {
                read.status = ClipboardStatus::Text;
                read.text = std::move(text);
            }
        }
        // Xlib allocated the buffer, so XFree must release it; the text was copied out before.
        if (data != nullptr) XFree(data);
        return read;
    }

    Display* display_;
    int fixes_event_base_;
    std::chrono::milliseconds timeout_;
    Atom clipboard_ = None;
    Atom utf8_ = None;
    Atom incr_ = None;
    Atom property_ = None;
    Window window_ = None;
    std::uint32_t changes_ = 0;
};

}  // namespace

// A null display_name makes Xlib use the DISPLAY variable. On success the returned clipboard owns
// the connection; on failure it is closed here.
base::Result<std::unique_ptr<Clipboard>> open_x11_clipboard(std::chrono::milliseconds timeout, const char* display_name) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) return base::fail("cannot open the X display");
    int event_base = 0;
    int error_base = 0;
    // The server assigns extension event numbers when it runs, so event_base has to be asked for
    // and is added to XFixesSelectionNotify to recognise the events.
    if (!XFixesQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return base::fail("the X server has no XFixes extension");
    }
    x11::adopt_connection(display);
    return std::unique_ptr<Clipboard>(new X11Clipboard(display, event_base, timeout));
}

}  // namespace platform
