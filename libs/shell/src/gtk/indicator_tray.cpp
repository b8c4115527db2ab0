// The tray as an Ayatana AppIndicator: the icon comes from a PNG in our private folder (the
// indicator names icons by file), the menu is a GtkMenu exported over dbusmenu.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>

#include "shell/tray.hpp"

namespace shell {
namespace {

// Owns one reference to the indicator and keeps borrowed pointers to the entries of the current
// menu. The chosen activate item is stored by id, so it survives a menu rebuild although the
// widgets do not.
class IndicatorTray final : public Tray {
public:
    explicit IndicatorTray(AppIndicator* indicator) : indicator_(indicator) {}
    // The status goes passive before the reference is dropped, so the icon is told to hide even if
    // something else still holds the indicator.
    ~IndicatorTray() override {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
    }
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    base::Status set_tooltip(const std::string& text) override {
        // An indicator has no tooltip call of its own, so the text replaces the title set by
        // make_indicator_tray.
        app_indicator_set_title(indicator_, text.c_str());
        return base::ok();
    }

    base::Status set_menu(const std::vector<TrayMenuItem>& items) override {
        GtkWidget* menu = gtk_menu_new();
        // These pointers belong to entries of the menu being replaced and hold no reference, so
        // they are dropped before the new entries are recorded.
        items_.clear();
        for (const auto& item : items) {
            GtkWidget* entry = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(entry, item.enabled);
            if (!item.separator) {
                g_signal_connect(entry, "activate", G_CALLBACK(on_activate), this);
                // The entry gets its own copy of the id, freed together with it, so on_activate
                // does not depend on the caller's vector.
                g_object_set_data_full(G_OBJECT(entry), "thevorn-id", g_strdup(item.id.c_str()), g_free);
                // With a repeated id both entries are shown and both report it, but the map keeps
                // the last one as the possible activate target.
                items_[item.id] = entry;
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        // GTK 3 widgets start hidden, so without this the entries would not appear.
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // The earlier target was an entry of the old menu, so the stored id is looked up again
        // among the new ones.
        apply_activate_item();
        return base::ok();
    }

    base::Status set_visible(bool visible) override {
        app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return base::ok();
    }

    void on_menu(std::function<void(const std::string& id)> handler) override { handler_ = std::move(handler); }

    // May come before set_menu: the id is kept and takes effect once a menu has an entry with it.
    base::Status set_activate_item(const std::string& id) override {
        activate_item_ = id;
        apply_activate_item();
        return base::ok();
    }

private:
    static void on_activate(GtkMenuItem* entry, gpointer data) {
        auto* self = static_cast<IndicatorTray*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "thevorn-id"));
        if (id != nullptr && self->handler_) self->handler_(id);
    }

    // An id without an entry leaves the indicator's target as it was.
    void apply_activate_item() {
        auto it = items_.find(activate_item_);
        if (it != items_.end()) app_indicator_set_secondary_activate_target(indicator_, it->second);
    }

    AppIndicator* indicator_;
    std::function<void(const std::string&)> handler_;
    std::map<std::string, GtkWidget*> items_;
    std::string activate_item_;
};

}  // namespace

base::Result<std::unique_ptr<Tray>> make_indicator_tray(const std::string& id, const std::string& title,
                                                        const WindowIcon& icon, const std::filesystem::path& icon_folder) {
    if (!icon.valid()) return base::fail("the default window icon is missing");
    if (auto folder = ensure_private_folder(icon_folder); !folder) return base::fail(folder.error());
    // The pixbuf borrows the pixels instead of copying them, so icon must outlive it; it is
    // released right after saving. A row is width times 4 bytes, so 32 pixels take 128.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return base::fail("cannot make the tray icon image");
    // With the id "demo" the file is "demo-tray.png", while the indicator gets the bare name
    // "demo-tray" and the folder to search.
    const std::string icon_name = id + "-tray";
    const std::filesystem::path file = icon_folder / (icon_name + ".png");
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        // The message is copied because freeing the error frees its text too.
        std::string text = error ? error->message : "cannot write the tray icon";
        if (error) g_error_free(error);
        return base::fail(text);
    }
    AppIndicator* indicator =
        app_indicator_new_with_path(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    icon_folder.c_str());
    if (indicator == nullptr) return base::fail("cannot create the tray indicator");
    app_indicator_set_title(indicator, title.c_str());
    // A new indicator starts passive, so it stays hidden until this call.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(indicator));
}

}  // namespace shell
