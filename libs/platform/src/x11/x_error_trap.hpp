#pragma once
// Our display connections, whose X errors the process-wide trap swallows.
#include <X11/Xlib.h>

namespace platform::x11 {

// Installs the trap (once) and adds the connection to ours.
void adopt_connection(Display* display);
// Call before XCloseDisplay: a later connection may reuse the address.
void release_connection(Display* display);

}  // namespace platform::x11
