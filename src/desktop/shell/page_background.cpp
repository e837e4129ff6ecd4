/*
 * Paints a window and its web view in the page's background colour for the desktop's light or dark
 * scheme. paint_page_background keeps both colours and a CSS provider on the window as object
 * data; apply() reads them back and repaints the toolkit's style, the view's background and the
 * native window's fill. It runs at once, after the window is realized, and when either theme
 * setting changes, and the data is freed with the window.
 */
#include "desktop/shell/page_background.hpp"

#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brevane_lib::shell {

namespace {

// Owned by the window's object data; its provider is added to the window's style context, so
// reloading it restyles the window in place.
struct Painting {
    WebKitWebView* view;
    assets::Colour light;
    assets::Colour dark;
    GtkCssProvider* css = gtk_css_provider_new();
    ~Painting() { g_object_unref(css); }
};

constexpr const char* painting_key = "brevane-page-background";

void apply(GtkWidget* window) {
    auto* painting = static_cast<Painting*>(g_object_get_data(G_OBJECT(window), painting_key));
    if (!painting) return;
    assets::Colour colour = page_prefers_dark(window) ? painting->dark : painting->light;
    char rule[64];
    // Red 18, green 18, blue 24 gives the rule "* { background-color: #121218; }".
    std::snprintf(rule, sizeof rule, "* { background-color: #%02x%02x%02x; }", colour.red, colour.green, colour.blue);
    gtk_css_provider_load_from_data(painting->css, rule, -1, nullptr);
    // The same colour with components from 0 to 1, fully opaque.
    GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(painting->view, &rgba);
    // The window system's own fill of the window, shown from the moment the window is mapped
    // until the toolkit first draws it: without it, that is the screen's black.
    if (GdkWindow* native = gtk_widget_get_window(window)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_rgba(native, &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

}  // namespace

bool page_prefers_dark(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    // The theme name comes back as a copy, freed below; a name ending in "-dark" counts as dark.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    if (!dark) {
        // GTK_THEME is read only when the settings say light: a value ending in ":dark" counts as
        // dark.
        const char* forced = g_getenv("GTK_THEME");
        dark = forced && g_str_has_suffix(forced, ":dark");
    }
    return dark;
}

void paint_page_background(GtkWidget* window, WebKitWebView* view, assets::Colour light, assets::Colour dark) {
    auto* painting = new Painting{view, light, dark};
    // Setting the data again on the same window frees the earlier Painting.
    g_object_set_data_full(G_OBJECT(window), painting_key, painting,
                           [](gpointer data) { delete static_cast<Painting*>(data); });
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(painting->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Applied at once for the provider and the view; the native fill waits for a GdkWindow, which
    // the realize handler below covers.
    apply(window);
    // Once the window exists in the window system, before it is mapped.
    g_signal_connect_after(window, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) { apply(realized); }),
                           nullptr);
    GtkSettings* settings = gtk_widget_get_settings(window);
    auto changed = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { apply(GTK_WIDGET(data)); });
    // Connected with the window as object, so the handlers end with the window while the settings
    // outlive it.
    g_signal_connect_object(settings, "notify::gtk-theme-name", changed, window, G_CONNECT_DEFAULT);
    g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", changed, window, G_CONNECT_DEFAULT);
}

}  // namespace brevane_lib::shell
