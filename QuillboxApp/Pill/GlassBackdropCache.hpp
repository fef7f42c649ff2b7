#pragma once

// The measured wallpaper under the pill body, per screen, for the Glass skin.
// Measuring decodes a picture, so it runs on the worker executor and the pill
// never waits: a lookup answers at once, "pending" until the result is filed.
// Most measurements start ahead of time (prewarm: at start, when the screens
// or the wallpaper change, and when the skin or size setting changes).
//
// Thread rule: every member runs on the main executor's thread; only the
// `measure` function runs on the worker, with copies of its inputs.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Appearance/Wallpaper.hpp"
#include "QuillboxApp/Pill/GlassPillPolicy.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// A screen as the cache sees it; rectangles in global points, y up.
struct GlassScreen {
    int number = 0;  // the screen's place in the system's list
    PillRect frame;
    PillRect visibleFrame;
    double backingScale = 1;
};

class GlassBackdropCache : public std::enable_shared_from_this<GlassBackdropCache> {
public:
    using Backdrop = GlassPillPolicy::Backdrop;

    struct Key {
        std::string path;
        double modified = 0;  // seconds since 1970, 0 without a date
        long x = 0, y = 0, width = 0, height = 0;
        // Geometry rounded half away from zero; -0 compares like 0.
        static Key of(const std::string& path, std::optional<double> modified, const PillRect& rect);
        bool operator==(const Key&) const = default;
    };

    struct Parts {
        // Runs on the worker: picture path, screen frame, pill body rectangle.
        std::function<std::optional<Backdrop>(const std::string&, const PillRect&, const PillRect&)> measure =
            GlassPillPolicy::sampleWallpaper;
        // The file's modification time, none on any error.
        std::function<std::optional<double>(const std::string&)> modificationDate = fileModificationTime;
        Executor& worker;
        Executor& main;
        // Where the pictures are; null: no screen has one.
        WallpaperSource* wallpaper;
        // The screens in the system's order.
        std::function<std::vector<GlassScreen>()> screens;
        // Changes of the screens (added, removed, moved): calls the function
        // given on the main queue after each; an empty function watches nothing.
        std::function<Observation(std::function<void()>)> observeScreens;
    };

    // None: pending (a measurement runs). Else known, with the backdrop or none.
    using Lookup = std::optional<std::optional<Backdrop>>;

    static std::shared_ptr<GlassBackdropCache> make(Parts parts);
    // The application's one cache, once installed (none before).
    static std::shared_ptr<GlassBackdropCache> shared();
    static void installShared(std::shared_ptr<GlassBackdropCache> cache);

    // Reads `settings` from now on; the first call also watches the
    // wallpaper, the screens and the skin and size settings. Then prewarms.
    void start(Preferences& settings);
    // Measures every screen ahead of time when the Glass skin is selected.
    void prewarm(Preferences* settings = nullptr);
    Lookup backdrop(const GlassScreen& screen, const PillRect& rect);
    // Starts a measurement unless an equal one is filed or running; returns
    // whether it started one.
    bool request(int number, const std::string& path, const PillRect& screenFrame, const PillRect& rect);
    // Files a finished measurement while its key is the latest for the screen.
    void finish(int number, const Key& key, std::optional<Backdrop> backdrop);

    static std::optional<double> fileModificationTime(const std::string& path);

private:
    explicit GlassBackdropCache(Parts parts) : parts_(std::move(parts)) {}
    void schedulePrewarm();
    std::optional<std::string> wallpaperOf(const GlassScreen& screen) const;

    struct Entry {
        Key key;
        std::optional<Backdrop> backdrop;
    };
    Parts parts_;
    std::map<int, Entry> entries_;
    std::map<int, Key> inFlight_;
    std::map<int, Key> latest_;
    bool observing_ = false;
    Preferences* settings_ = nullptr;
    std::pair<PillSkinKind, PillSize> seen_{PillSkinKind::classic, PillSize::automatic};
    std::vector<Observation> observations_;
    PreferencesObservation settingsObservation_;
};

}  // namespace quillbox
