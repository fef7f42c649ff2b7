/*
 * Answers which local file is the desktop picture, from GSettings when the background schema has
 * its picture key and otherwise from the fallback. A settings thread opens and releases the
 * GSettings objects, and its change signal is passed on to the observers without a value, so they
 * have to ask wallpaperPath() again. Every answer goes through localPath(), whichever source it
 * came from.
 */
#include "Platform/Appearance/Linux/GnomeWallpaper.hpp"

#include <gio/gio.h>

#include "Platform/Appearance/Linux/GSettingsThread.hpp"

namespace quillbox {

namespace {
constexpr const char* backgroundSchema = "org.gnome.desktop.background";
}  // namespace

struct GnomeWallpaper::Impl {
    std::function<bool()> dark;
    std::function<std::optional<std::string>()> fallback;
    GSettings* background = nullptr;
    GSettings* darkBackground = nullptr;  // the same schema again, when it has "picture-uri-dark"
    Observers<> observers;

    static void onChanged(GSettings*, gchar* key, gpointer self) {
        // The prefix matches both "picture-uri" and "picture-uri-dark" and leaves out keys such as
        // "picture-options".
        if (key != nullptr && g_str_has_prefix(key, "picture-uri")) static_cast<Impl*>(self)->observers.notify();
    }
    // On the settings thread.
    void open() {
        background = openSettings(backgroundSchema, "picture-uri");
        darkBackground = openSettings(backgroundSchema, "picture-uri-dark");
        if (background != nullptr) g_signal_connect(background, "changed", G_CALLBACK(&Impl::onChanged), this);
    }
    void close() {
        for (GSettings* settings : {background, darkBackground}) {
            if (settings != nullptr) g_object_unref(settings);
        }
    }

    // Last member: stopped first, while the objects above still exist.
    std::unique_ptr<GSettingsThread> thread;
};

GnomeWallpaper::GnomeWallpaper(std::function<bool()> dark, std::function<std::optional<std::string>()> fallback)
    : impl_(std::make_unique<Impl>()) {
    impl_->dark = std::move(dark);
    impl_->fallback = std::move(fallback);
    Impl* impl = impl_.get();
    impl_->thread = std::make_unique<GSettingsThread>([impl] { impl->open(); }, [impl] { impl->close(); });
}

GnomeWallpaper::~GnomeWallpaper() { impl_->thread.reset(); }

// Read without a lock: open() sets the pointer before the constructor returns, and nothing assigns
// it afterwards.
bool GnomeWallpaper::hasDesktopSchema() const { return impl_->background != nullptr; }

std::optional<std::string> GnomeWallpaper::localPath(const std::string& uri) {
    if (uri.empty()) return std::nullopt;
    if (uri.front() == '/') return uri;
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path == nullptr) return std::nullopt;
    std::string result(path);
    g_free(path);
    return result;
}

std::optional<std::string> GnomeWallpaper::wallpaperPath(int) const {
    if (impl_->background == nullptr) {
        // A missing fallback counts as no stored choice. A stored value may be a path or a file
        // URI.
        const std::optional<std::string> stored = impl_->fallback ? impl_->fallback() : std::nullopt;
        return stored ? localPath(*stored) : std::nullopt;
    }
    // GSettings reads are safe from any thread.
    const bool dark = impl_->darkBackground != nullptr && impl_->dark && impl_->dark();
    gchar* value = dark ? g_settings_get_string(impl_->darkBackground, "picture-uri-dark")
                        : g_settings_get_string(impl_->background, "picture-uri");
    const std::string uri = value != nullptr ? value : "";
    g_free(value);
    return localPath(uri);
}

Observation GnomeWallpaper::observe(Executor& executor, std::function<void()> changed) {
    return impl_->observers.observe(executor, std::move(changed));
}

}  // namespace quillbox
