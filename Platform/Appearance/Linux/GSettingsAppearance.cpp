/*
 * Mirrors the desktop's GSettings into one AppearanceSettings value that callers can read from
 * their own threads. The settings thread opens the GSettings objects, takes the first reading
 * before the constructor returns, and reads again on each change signal. The mutex guards the
 * stored value and the two flags that say which parts the desktop supplies; current() fills the
 * other parts from the fallbacks. The thread has to stop before the rest of Impl goes, because its
 * callbacks hold a raw pointer to it.
 */
#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"

#include "Platform/Appearance/Linux/GSettingsThread.hpp"

#include <gio/gio.h>

#include <cstring>
#include <mutex>

namespace quillbox {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* accessibilitySchema = "org.gnome.desktop.a11y.interface";

// GLib aborts the process when a key is read that its schema lacks. Each object is therefore read
// only with the key that openSettings() checked for it, and a null object gives the fallback.
bool booleanOr(GSettings* settings, const char* key, bool fallback) {
    return settings ? g_settings_get_boolean(settings, key) != FALSE : fallback;
}

}  // namespace

struct GSettingsAppearance::Impl {
    std::function<bool()> fallbackDark;
    std::function<bool()> fallbackReduceMotion;
    GSettings* interface = nullptr;
    GSettings* animations = nullptr;  // the interface schema again, when it has "enable-animations"
    GSettings* accessibility = nullptr;

    mutable std::mutex mutex;
    bool desktopSchema = false;
    bool desktopMotion = false;
    AppearanceSettings settings;
    Observers<AppearanceSettings> observers;

    AppearanceSettings read() const {
        AppearanceSettings read;
        if (interface != nullptr) {
            gchar* scheme = g_settings_get_string(interface, "color-scheme");
            // Only "prefer-dark" counts as dark; "default" and "prefer-light" both give false.
            read.dark = scheme != nullptr && std::strcmp(scheme, "prefer-dark") == 0;
            g_free(scheme);
        }
        // The key has the opposite sense: animations off means reduced motion. Without the key
        // this gives !true, so false, which current() may replace with its fallback.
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
            // Changes of keys that are not read here end at this comparison, as does a second
            // signal for the same change, since two of the objects watch the same schema.
            if (now == settings) return;
            settings = now;
        }
        observers.notify(now);
    }

    static void onChanged(GSettings*, gchar*, gpointer self) { static_cast<Impl*>(self)->refresh(); }

    // On the settings thread.
    void open() {
        interface = openSettings(interfaceSchema, "color-scheme");
        animations = openSettings(interfaceSchema, "enable-animations");
        accessibility = openSettings(accessibilitySchema, "high-contrast");
        for (GSettings* watched : {interface, animations, accessibility}) {
            if (watched != nullptr) g_signal_connect(watched, "changed", G_CALLBACK(&Impl::onChanged), this);
        }
        // The first reading comes after the handlers are connected, because GSettings promises
        // "changed" only for keys read while a handler was already connected.
        std::lock_guard lock(mutex);
        desktopSchema = interface != nullptr;
        desktopMotion = animations != nullptr;
        settings = read();
    }
    void close() {
        for (GSettings* watched : {interface, animations, accessibility}) {
            if (watched != nullptr) g_object_unref(watched);
        }
    }

    // Last member: stopped first, while the objects above still exist.
    std::unique_ptr<GSettingsThread> thread;
};

GSettingsAppearance::GSettingsAppearance(std::function<bool()> fallbackDark,
                                         std::function<bool()> fallbackReduceMotion)
    : impl_(std::make_unique<Impl>()) {
    impl_->fallbackDark = std::move(fallbackDark);
    impl_->fallbackReduceMotion = std::move(fallbackReduceMotion);
    Impl* impl = impl_.get();
    impl_->thread = std::make_unique<GSettingsThread>([impl] { impl->open(); }, [impl] { impl->close(); });
}

GSettingsAppearance::~GSettingsAppearance() { impl_->thread.reset(); }

AppearanceSettings GSettingsAppearance::current() const {
    std::lock_guard lock(impl_->mutex);
    // Without the desktop's setting the fallback decides; it is asked here,
    // on the caller's thread, never on the settings thread.
    AppearanceSettings settings = impl_->settings;
    // The fallbacks run with the mutex held, so they must not call current() or hasDesktopSchema()
    // on this object.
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
