#include "Platform/Appearance/Linux/GnomeWallpaper.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillbox {

struct GnomeWallpaper::Impl {
    std::function<bool()> dark;
    std::function<std::optional<std::string>()> fallback;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GSettings* background = nullptr;
    bool hasDark = false;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    Observers<> observers;

    static void onChanged(GSettings*, gchar* key, gpointer self) {
        if (key != nullptr && g_str_has_prefix(key, "picture-uri")) static_cast<Impl*>(self)->observers.notify();
    }

    // On the settings thread, whose loop delivers the change signal.
    void run() {
        g_main_context_push_thread_default(context);
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.background", TRUE) : nullptr;
        if (schema != nullptr) {
            if (g_settings_schema_has_key(schema, "picture-uri")) {
                background = g_settings_new_full(schema, nullptr, nullptr);
                hasDark = g_settings_schema_has_key(schema, "picture-uri-dark");
                g_signal_connect(background, "changed", G_CALLBACK(&Impl::onChanged), this);
            }
            g_settings_schema_unref(schema);
        }
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        started.notify_all();
        g_main_loop_run(loop);
        if (background != nullptr) g_object_unref(background);
        g_main_context_pop_thread_default(context);
    }

    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

GnomeWallpaper::GnomeWallpaper(std::function<bool()> dark, std::function<std::optional<std::string>()> fallback)
    : impl_(std::make_unique<Impl>()) {
    impl_->dark = std::move(dark);
    impl_->fallback = std::move(fallback);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    std::unique_lock lock(impl_->mutex);
    impl_->started.wait(lock, [&] { return impl_->ready; });
}

GnomeWallpaper::~GnomeWallpaper() {
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
}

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
        const std::optional<std::string> stored = impl_->fallback ? impl_->fallback() : std::nullopt;
        return stored ? localPath(*stored) : std::nullopt;
    }
    // GSettings reads are safe from any thread.
    const char* key = impl_->hasDark && impl_->dark && impl_->dark() ? "picture-uri-dark" : "picture-uri";
    gchar* value = g_settings_get_string(impl_->background, key);
    const std::string uri = value != nullptr ? value : "";
    g_free(value);
    return localPath(uri);
}

Observation GnomeWallpaper::observe(Executor& executor, std::function<void()> changed) {
    return impl_->observers.observe(executor, std::move(changed));
}

}  // namespace quillbox
