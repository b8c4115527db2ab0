#pragma once
// Our display connections, whose X errors the process-wide trap swallows.
#include <X11/Xlib.h>

#include <optional>

namespace platform::x11 {

// Installs the trap (once) and adds the connection to ours.
void adopt_connection(Display* display);
// Call before XCloseDisplay: a later connection may reuse the address.
void release_connection(Display* display);
// The code of the first error on one of our connections since the last call (after XSync),
// or none; each connection keeps its own, so threads on other connections never mix in.
std::optional<unsigned char> take_error(Display* display);

}  // namespace platform::x11
