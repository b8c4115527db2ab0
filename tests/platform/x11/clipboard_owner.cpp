// Test helper: owns the CLIPBOARD selection like another application would.
//   clipboard_owner serve TEXT   answers UTF8_STRING (and TARGETS) requests with TEXT
//   clipboard_owner silent       takes the selection and never answers
// Prints "ready" once it owns the selection; exits when another owner takes over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    // Exit codes tell the failures apart: 2 for a missing mode, 3 for no display, 4 when the
    // selection was not gained.
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    const std::string text = argc > 2 ? argv[2] : "";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 3;
    // Never mapped; it exists to own the selection and receive its events.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    // Taking a selection reports no result, so the owner is asked back.
    if (XGetSelectionOwner(display, clipboard) != window) return 4;
    std::printf("ready\n");
    // Standard output to a pipe is buffered, so without the flush the test would wait in vain for
    // "ready".
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) break;
        // The silent mode still reads its events, so it notices a new owner and ends.
        if (event.type != SelectionRequest || mode == "silent") continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Older requestors may leave the property as None; the target's name is then used, as
        // ICCCM says.
        reply.property = request.property == None ? request.target : request.property;
        if (request.target == utf8) {
            XChangeProperty(display, request.requestor, reply.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else if (request.target == targets) {
            // Format 32 data is passed as long-sized items, which Atom is.
            const Atom list[] = {targets, utf8};
            XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
        } else {
            // A reply without a property tells the requestor that this target is refused.
            reply.property = None;
        }
        // Sent after the property is written, since the requestor reads it on this event.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
