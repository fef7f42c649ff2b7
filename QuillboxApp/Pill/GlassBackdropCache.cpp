/*
 * Answers at once from what is filed about the wallpaper under a pill rectangle, and has the
 * worker measure what is not filed yet. A lookup builds a key from picture path, modification time
 * and rounded rectangle, and compares it with the screen's entry; on a mismatch it calls request.
 * The worker's result returns through the main executor to finish, which files it only while its
 * key is still the screen's latest. Prewarming takes the same path through request, so a later
 * lookup with an equal key finds its answer filed. The three maps share the screen number as their
 * index.
 */
#include "QuillboxApp/Pill/GlassBackdropCache.hpp"

#include <cmath>
#include <filesystem>

#include <sys/stat.h>

#include "QuillboxApp/Pill/GlassPillView.hpp"

namespace quillbox {

namespace {

// NaN and infinities give 0, because converting them to an integer is undefined.
long roundedAway(double v) {
    const double r = std::round(v);  // halves away from zero
    return std::isfinite(r) ? static_cast<long>(r) : 0;
}

std::shared_ptr<GlassBackdropCache>& sharedSlot() {
    static std::shared_ptr<GlassBackdropCache> cache;
    return cache;
}

std::pair<PillSkinKind, PillSize> skinAndSize(Preferences& settings) {
    return {loadPillSkinKind(settings), loadPillSize(settings)};
}

}  // namespace

GlassBackdropCache::Key GlassBackdropCache::Key::of(const std::string& path, std::optional<double> modified,
                                                    const PillRect& rect) {
    // A NaN kept here would never equal itself, so the key would never match its entry and each
    // lookup would measure again.
    const double seconds = modified && std::isfinite(*modified) ? *modified + 0.0 : 0.0;  // -0 becomes +0
    // Whole points let tiny shifts share an entry: x of 100.3 and 100.4 both become 100.
    return {path, seconds, roundedAway(rect.x), roundedAway(rect.y), roundedAway(rect.width), roundedAway(rect.height)};
}

// The constructor is private, out of reach of make_shared; the shared_ptr must exist before
// weak_from_this is of use.
std::shared_ptr<GlassBackdropCache> GlassBackdropCache::make(Parts parts) {
    return std::shared_ptr<GlassBackdropCache>(new GlassBackdropCache(std::move(parts)));
}

std::shared_ptr<GlassBackdropCache> GlassBackdropCache::shared() { return sharedSlot(); }

void GlassBackdropCache::installShared(std::shared_ptr<GlassBackdropCache> cache) { sharedSlot() = std::move(cache); }

std::optional<double> GlassBackdropCache::fileModificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
}

std::optional<std::string> GlassBackdropCache::wallpaperOf(const GlassScreen& screen) const {
    if (parts_.wallpaper == nullptr) return std::nullopt;
    std::optional<std::string> path = parts_.wallpaper->wallpaperPath(screen.number);
    if (path && GlassPillPolicy::isBuiltInDefaultPicture(*path)) return std::nullopt;
    return path;
}

GlassBackdropCache::Lookup GlassBackdropCache::backdrop(const GlassScreen& screen, const PillRect& rect) {
    const std::optional<std::string> path = wallpaperOf(screen);
    // No picture is a known answer: the outer optional is set and the inner one empty, unlike the
    // pending result below.
    if (!path) return std::optional<Backdrop>{};
    const Key key = Key::of(*path, parts_.modificationDate(*path), rect);
    // Recorded on a hit too. If A is filed, B is running and A is asked for again, B's late result
    // no longer matches and cannot replace A.
    latest_[screen.number] = key;
    if (auto entry = entries_.find(screen.number); entry != entries_.end() && entry->second.key == key)
        return entry->second.backdrop;
    request(screen.number, *path, screen.frame, rect);
    return std::nullopt;
}

bool GlassBackdropCache::request(int number, const std::string& path, const PillRect& screenFrame,
                                 const PillRect& rect) {
    Key key = Key::of(path, parts_.modificationDate(path), rect);
    latest_[number] = key;
    if (auto entry = entries_.find(number); entry != entries_.end() && entry->second.key == key) return false;
    if (auto running = inFlight_.find(number); running != inFlight_.end() && running->second == key) return false;
    // A new key takes the place of an older running one; the older measurement still runs to its
    // end, and finish sorts it out.
    inFlight_[number] = key;
    // The task holds the cache weakly and a copy of measure, so it can outlive the cache. The main
    // executor is held by reference and must outlive the task. Only the main task locks the
    // pointer, so the worker never owns the cache.
    parts_.worker.post([weak = weak_from_this(), measure = parts_.measure, &main = parts_.main, number, path,
                        screenFrame, rect, key = std::move(key)] {
        std::optional<Backdrop> result = measure(path, screenFrame, rect);
        if (weak.expired()) return;
        main.post([weak, number, key, result] {
            if (auto cache = weak.lock()) cache->finish(number, key, result);
        });
    });
    return true;
}

void GlassBackdropCache::finish(int number, const Key& key, std::optional<Backdrop> backdrop) {
    // An outdated result leaves the marker of the newer measurement in place.
    if (auto running = inFlight_.find(number); running != inFlight_.end() && running->second == key)
        inFlight_.erase(running);
    // An empty backdrop is filed as well, so a picture that could not be measured is not tried
    // again until its key changes.
    if (auto newest = latest_.find(number); newest != latest_.end() && newest->second == key)
        entries_.insert_or_assign(number, Entry{key, backdrop});
}

void GlassBackdropCache::prewarm(Preferences* settings) {
    Preferences* store = settings != nullptr ? settings : settings_;
    if (store == nullptr) return;
    // Only a stored value that parses as glass goes on; an absent or unknown one ends here.
    const std::optional<std::string> raw = store->string("pillSkin");
    if (!raw || fromRawValue<PillSkinKind>(*raw) != PillSkinKind::glass) return;
    const PillSize size = loadPillSize(*store);
    if (!parts_.screens) return;
    for (const GlassScreen& screen : parts_.screens()) {
        const std::optional<std::string> path = wallpaperOf(screen);
        if (!path) continue;
        const PillScale scale = resolvePillScale(size, PillScreen{screen.frame, screen.visibleFrame});
        const double canvasWidth = pillCanvasSize(scale).width;
        // The body must land where the view will really be, or the lookup's key differs and the
        // work is repeated. With a visible frame 1920 wide from x 0, bottom at 40 and a canvas 301
        // wide, the origin is (809, 32).
        const PillPoint origin{std::floor(screen.visibleFrame.midX() - canvasWidth / 2),
                               std::floor(screen.visibleFrame.minY() + 12 - 20)};
        PillRect body = GlassPillView::bodyRect(scale, canvasWidth, screen.backingScale);
        body.x += origin.x;
        body.y += origin.y;
        request(screen.number, *path, screen.frame, body);
    }
}

// Repeated notices cost little, since request turns down keys already filed or running.
void GlassBackdropCache::schedulePrewarm() {
    parts_.main.post([weak = weak_from_this()] {
        if (auto cache = weak.lock()) cache->prewarm();
    });
}

// Keeps a plain pointer, so the settings must outlive their use here. A repeated call skips the
// registrations, which would otherwise double.
void GlassBackdropCache::start(Preferences& settings) {
    settings_ = &settings;
    if (observing_) {
        prewarm();
        return;
    }
    observing_ = true;
    if (parts_.wallpaper != nullptr) {
        observations_.push_back(parts_.wallpaper->observe(parts_.main, [weak = weak_from_this()] {
            if (auto cache = weak.lock()) cache->schedulePrewarm();
        }));
    }
    if (parts_.observeScreens) {
        observations_.push_back(parts_.observeScreens([weak = weak_from_this()] {
            if (auto cache = weak.lock()) cache->schedulePrewarm();
        }));
    }
    // The baseline is taken before observing. The observer hears of every preference, and
    // comparing the pair drops changes that touch neither skin nor size.
    seen_ = skinAndSize(settings);
    settingsObservation_ = settings.observeAll(
        [weak = weak_from_this(), &settings](const std::vector<std::string>&) {
            auto cache = weak.lock();
            if (!cache) return;
            const auto now = skinAndSize(settings);
            if (now == cache->seen_) return;
            cache->seen_ = now;
            cache->schedulePrewarm();
        },
        parts_.main);
    prewarm();
}

}  // namespace quillbox
