/*
 * Runs a private GLib main loop on its own thread and brackets it with the caller's open and close
 * steps. The constructor waits until open has finished; the destructor queues a quit, then joins,
 * so close has finished before the loop and context are released.
 */
#include "Platform/Appearance/Linux/GSettingsThread.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

namespace quillbox {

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

GSettingsThread::GSettingsThread(std::function<void()> open, std::function<void()> close)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    // The objects are made with this thread's context as their default, so
    // their signals are delivered by its loop.
    thread_ = std::thread([&, close = std::move(close)] {
        g_main_context_push_thread_default(context_);
        open();
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        started.notify_all();
        g_main_loop_run(loop_);
        close();
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return ready; });
}

GSettingsThread::~GSettingsThread() {
    // Queued for the loop's own thread: a direct quit that came before g_main_loop_run() would be
    // lost, and join() would then wait forever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

}  // namespace quillbox
