#pragma once
// GTK 3 + WebKitGTK 4.1 backend: real windows, the application's page scheme, the local-file
// scheme, the message bridge and GTK dialogs.
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.hpp"

namespace shell::gtk {

struct GtkOptions {
    bool automation = false;         // allow WebKit automation (WebKitWebDriver)
    bool dialogs_to_stderr = false;  // under test: dialogs print and answer yes
    // Under test: save dialogs answer at once with this folder and the suggested file name.
    std::filesystem::path save_folder;
};

std::unique_ptr<Backend> make_backend(GtkOptions options = {});

// True when a display can be opened.
bool display_available();

// Xlib thread support and an I/O error handler that ends the failing thread instead of the
// process when it is not the main thread; GTK, here and in the web processes started later
// (GDK_BACKEND), opens an X11 display (XWayland on a Wayland desktop), never a Wayland one. Call
// first thing in main, before any other thread exists.
void init_x11_threads();

// A modal error dialog; returns when it is closed. On the main thread it runs its own loop; from
// another thread it is shown by the running main loop while the caller waits. Returns false
// when no dialog could be shown (no display, or no loop to show it from another thread).
bool show_error_dialog(const std::string& caption, const std::string& text, bool on_main_thread);

// The WebKitWebView of a window of this backend (for tests and probes), or nullptr.
void* webview_of(Window& window);

}  // namespace shell::gtk
