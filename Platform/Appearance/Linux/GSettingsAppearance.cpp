#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quillbox {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* accessibilitySchema = "org.gnome.desktop.a11y.interface";

// The settings object of a schema, or null when the schema or the key is not
// installed (g_settings_new would abort on a missing schema).
GSettings* openSettings(const char* schemaId, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (schema == nullptr) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    GSettings* settings = hasKey ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

bool booleanOr(GSettings* settings, const char* key, bool fallback) {
    return settings ? g_settings_get_boolean(settings, key) != FALSE : fallback;
}

}  // namespace

struct GSettingsAppearance::Impl {
    std::function<bool()> fallbackDark;
    std::function<bool()> fallbackReduceMotion;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GSettings* interface = nullptr;
    GSettings* animations = nullptr;  // the interface schema again, when it has "enable-animations"
    GSettings* accessibility = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    bool desktopSchema = false;
    bool desktopMotion = false;
    AppearanceSettings settings;
    Observers<AppearanceSettings> observers;

    AppearanceSettings read() const {
        AppearanceSettings read;
        if (interface != nullptr) {
            gchar* scheme = g_settings_get_string(interface, "color-scheme");
            read.dark = scheme != nullptr && std::strcmp(scheme, "prefer-dark") == 0;
            g_free(scheme);
        }
        read.reduceMotion = !booleanOr(animations, "enable-animations", true);
        read.increaseContrast = booleanOr(accessibility, "high-contrast", false);
        read.reduceTransparency = false;
        read.fullKeyboardAccess = true;
        return read;
    }

    void refresh() {
        const AppearanceSettings now = read();
        {
            std::lock_guard lock(mutex);
            if (now == settings) return;
            settings = now;
        }
        observers.notify(now);
    }

    static void onChanged(GSettings*, gchar*, gpointer self) { static_cast<Impl*>(self)->refresh(); }

    // On the settings thread: the objects are made with this thread's context
    // as their default, so their signals are delivered by this loop.
    void run() {
        g_main_context_push_thread_default(context);
        interface = openSettings(interfaceSchema, "color-scheme");
        animations = openSettings(interfaceSchema, "enable-animations");
        accessibility = openSettings(accessibilitySchema, "high-contrast");
        for (GSettings* watched : {interface, animations, accessibility}) {
            if (watched != nullptr) g_signal_connect(watched, "changed", G_CALLBACK(&Impl::onChanged), this);
        }
        {
            std::lock_guard lock(mutex);
            desktopSchema = interface != nullptr;
            desktopMotion = animations != nullptr;
            settings = read();
            ready = true;
        }
        started.notify_all();
        g_main_loop_run(loop);
        for (GSettings* watched : {interface, animations, accessibility}) {
            if (watched != nullptr) g_object_unref(watched);
        }
        g_main_context_pop_thread_default(context);
    }

    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

GSettingsAppearance::GSettingsAppearance(std::function<bool()> fallbackDark,
                                         std::function<bool()> fallbackReduceMotion)
    : impl_(std::make_unique<Impl>()) {
    impl_->fallbackDark = std::move(fallbackDark);
    impl_->fallbackReduceMotion = std::move(fallbackReduceMotion);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    std::unique_lock lock(impl_->mutex);
    impl_->started.wait(lock, [&] { return impl_->ready; });
}

GSettingsAppearance::~GSettingsAppearance() {
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
}

AppearanceSettings GSettingsAppearance::current() const {
    std::lock_guard lock(impl_->mutex);
    // Without the desktop's setting the fallback decides; it is asked here,
    // on the caller's thread, never on the settings thread.
    AppearanceSettings settings = impl_->settings;
    if (!impl_->desktopSchema && impl_->fallbackDark) settings.dark = impl_->fallbackDark();
    if (!impl_->desktopMotion && impl_->fallbackReduceMotion) settings.reduceMotion = impl_->fallbackReduceMotion();
    return settings;
}

Observation GSettingsAppearance::observe(Executor& executor,
                                         std::function<void(const AppearanceSettings&)> callback) {
    return impl_->observers.observe(executor, std::move(callback));
}

bool GSettingsAppearance::hasDesktopSchema() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->desktopSchema;
}

}  // namespace quillbox
