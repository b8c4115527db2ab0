// Another program holding a global key combination: grabs KEYSYM with the given modifiers on the
// root window (with and without the lock keys), prints "held PID" and keeps the grab until it
// is ended by a signal. Usage: hotkey_grab_holder MODIFIERS KEYSYM, MODIFIERS a string of the
// letters c (Control), a (Alt), s (Shift), w (Super) or "-" for none.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODIFIERS KEYSYM\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    unsigned mask = 0;
    for (char c : std::string_view(argv[1])) {
        if (c == 'c') mask |= ControlMask;
        if (c == 'a') mask |= Mod1Mask;
        if (c == 's') mask |= ShiftMask;
        if (c == 'w') mask |= Mod4Mask;
    }
    const KeySym keysym = XStringToKeysym(argv[2]);
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) return 1;
    const Window root = DefaultRootWindow(display);
    for (unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        XGrabKey(display, code, mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    std::printf("held %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    while (true) pause();
}
