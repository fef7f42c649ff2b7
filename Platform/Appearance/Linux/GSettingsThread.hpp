#pragma once

// The thread the GSettings objects of a backend live on: its GLib loop
// delivers their change signals. `open` runs there before the constructor
// returns (make the objects, connect their signals); `close` runs there when
// the destructor stops the loop (release them).

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSettings GSettings;

namespace quillbox {

// The settings object of a schema, or null when the schema or the key is not
// installed (g_settings_new would abort on a missing schema).
GSettings* openSettings(const char* schemaId, const char* key);

class GSettingsThread {
public:
    GSettingsThread(std::function<void()> open, std::function<void()> close);
    ~GSettingsThread();
    GSettingsThread(const GSettingsThread&) = delete;
    GSettingsThread& operator=(const GSettingsThread&) = delete;

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace quillbox
