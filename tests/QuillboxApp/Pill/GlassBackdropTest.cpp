/*
 * Tests the policy that turns a wallpaper into a choice of glass, and the cache that measures away
 * from the main executor. The policy tests go from raw pixel bytes to luminance and spread and on
 * to a decision, and from a picture file through thumbnail and crop to the same measurement. The
 * cache tests drive two executors by hand: a lookup queues work on one, the result is filed on the
 * other, and a later lookup reads it. Their fake measurement derives luminance from the rectangle,
 * so a result tells which rectangle it came from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QBuffer>
#include <QImage>

#include "QuillboxApp/Pill/GlassBackdropCache.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

namespace P = GlassPillPolicy;

// Repeats one RGBA pixel `count` times: 192 pixels give 768 bytes.
std::vector<std::uint8_t> greyPixels(int value, int count, int alpha = 255) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        for (int b : {value, value, value, alpha}) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

TEST(GlassPillPolicy, MeasureReadsWholePixelsOnly) {
    EXPECT_EQ(P::measure(std::vector<std::uint8_t>{255, 255, 255}), std::nullopt);
    const auto one = P::measure(std::vector<std::uint8_t>{255, 255, 255, 0});
    ASSERT_TRUE(one);
    EXPECT_DOUBLE_EQ(one->luminance, 1.0);
    const auto seven = P::measure(std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255});
    ASSERT_TRUE(seven);  // one black pixel; the three bytes after it are no pixel
    EXPECT_DOUBLE_EQ(seven->luminance, 0.0);
    EXPECT_DOUBLE_EQ(seven->spread, 0.0);
}

TEST(GlassPillPolicy, MeasureTable) {
    // The expected luminances are those of linear light, not of the byte: grey 128 is 0.502 of
    // full scale but gives 0.2159.
    struct Case {
        std::vector<std::uint8_t> rgba;
        double luminance, spread;
    } cases[] = {
        {greyPixels(255, 4), 1.0, 0.0},
        {greyPixels(0, 4), 0.0, 0.0},
        {{255, 255, 255, 255, 0, 0, 0, 255}, 0.5, 0.5},
        {greyPixels(206, 192), 0.6172, 0.0},
        {greyPixels(207, 192), 0.6240, 0.0},
        {greyPixels(128, 3), 0.2159, 0.0},
        {greyPixels(128, 3, 0), 0.2159, 0.0},  // alpha is not read
    };
    for (const Case& c : cases) {
        const auto backdrop = P::measure(c.rgba);
        ASSERT_TRUE(backdrop);
        EXPECT_NEAR(backdrop->luminance, c.luminance, 5e-5) << c.rgba.size();
        EXPECT_NEAR(backdrop->spread, c.spread, 1e-9);
    }
    // Greys 206 and 207 are neighbours on either side of the 0.62 limit: 0.6172 gives smoked and
    // 0.6240 gives clear.
    const auto decideFor = [](int grey) { return P::decide(true, false, P::measure(greyPixels(grey, 192))); };
    EXPECT_EQ(decideFor(206), P::Decision{P::Glass{P::Variant::smoked}});
    EXPECT_EQ(decideFor(207), P::Decision{P::Glass{P::Variant::clear}});
}

// The reasons against glass are tried before the backdrop: a missing material wins over reduced
// transparency when both hold. The limit belongs to clear, so 0.62 is clear and 0.6199 smoked; NaN
// and no backdrop at all end in smoked.
TEST(GlassPillPolicy, DecisionOrder) {
    const P::Backdrop bright{0.62, 0}, almost{0.6199, 0}, nan{std::nan(""), 0};
    EXPECT_EQ(P::decide(false, true, bright), P::Decision{P::Solid{P::Fallback::materialUnavailable}});
    EXPECT_EQ(P::decide(true, true, bright), P::Decision{P::Solid{P::Fallback::reduceTransparency}});
    EXPECT_EQ(P::decide(true, false, bright), P::Decision{P::Glass{P::Variant::clear}});
    EXPECT_EQ(P::decide(true, false, almost), P::Decision{P::Glass{P::Variant::smoked}});
    EXPECT_EQ(P::decide(true, false, nan), P::Decision{P::Glass{P::Variant::smoked}});
    EXPECT_EQ(P::decide(true, false, std::nullopt), P::Decision{P::Glass{P::Variant::smoked}});
}

TEST(GlassPillPolicy, CropRectMapsThePillIntoTheFilledPicture) {
    // A 2:1 picture on a 4:3 screen: scaled to the height, its sides cut off.
    const PillRect screen{0, 0, 1200, 900};
    // Here one pixel covers 18.75 points, so the picture is 1800 points wide and overhangs the
    // screen by 300 on each side. The pill's left edge lands at (560 + 300) / 18.75 = 45.87,
    // rounded down to pixel 45.
    const auto crop = P::cropRect(96, 48, screen, {560, 0, 80, 900});
    const double s = 900.0 / 48;  // points per pixel
    EXPECT_NEAR(crop.x, std::floor((560 - (1200 - 96 * s) / 2) / s), 1e-9);
    EXPECT_EQ(crop.y, 0);
    EXPECT_EQ(crop.height, 48);
    EXPECT_GT(crop.x, 24);  // the middle part of the width
    EXPECT_LT(crop.x + crop.width, 72);
    // Outside the picture, or under a pixel: the whole picture.
    EXPECT_EQ(P::cropRect(96, 48, screen, {5000, 0, 80, 28}), (P::PixelRect{0, 0, 96, 48}));
    // Two points at 18.75 points per pixel cover about 0.11 of a pixel.
    EXPECT_EQ(P::cropRect(96, 48, screen, {600, 450, 2, 2}), (P::PixelRect{0, 0, 96, 48}));
}

// A JPEG whose pixels are stored w x h with an orientation tag that turns
// it a quarter clockwise.
QByteArray rotatedJpeg(const QImage& stored) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "JPEG", 95);
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    // The explicit length keeps the two zero bytes, which a plain C string would lose.
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff, sizeof tiff);
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34,
    // written high byte first.
    const int length = static_cast<int>(app1.size()) + 2;
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF)).append(app1);
    // The segment goes directly after the two-byte start marker, ahead of the segments Qt wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A scratch folder named after the process, so test programs running side by side don't share it.
// Two instances in one process would, and the first to go removes the folder for both; each test
// holds one.
struct GlassFiles {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("glass-backdrop-" + std::to_string(::getpid()));
    GlassFiles() { std::filesystem::create_directories(folder); }
    ~GlassFiles() { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const QByteArray& bytes) {
        const auto path = folder / name;
        // The stream is a temporary, so the file is flushed and closed before its path is
        // returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path.string();
    }
};

TEST(GlassPillPolicy, ThumbnailFollowsTheOrientationTagAndTheBound) {
    GlassFiles files;
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::black);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) stored.setPixel(x, y, qRgb(255, 255, 255));  // left half white
    const std::string path = files.write("turned.jpg", rotatedJpeg(stored));
    const auto thumb = P::thumbnail(path, 96);
    ASSERT_TRUE(thumb);
    // Turned, 400 x 200 becomes 200 x 400, and fitting the longer side into 96 gives 48 x 96.
    EXPECT_EQ(thumb->size(), QSize(48, 96));  // turned upright: taller than wide
    EXPECT_GT(qGray(thumb->pixel(24, 10)), 200);  // the white half is now on top
    EXPECT_LT(qGray(thumb->pixel(24, 86)), 50);
    // The body over the top of a screen of the same shape reads white.
    const auto top = P::sampleWallpaper(path, {0, 0, 480, 960}, {200, 900, 80, 40});
    ASSERT_TRUE(top);
    EXPECT_GT(top->luminance, 0.9);
    // Screen rectangles are y-up. At 10 points per thumbnail pixel, y 900 to 940 falls on rows 2
    // to 6 and y 20 to 60 on rows 90 to 94, well clear of the edge between white and black at row
    // 48.
    const auto bottom = P::sampleWallpaper(path, {0, 0, 480, 960}, {200, 20, 80, 40});
    ASSERT_TRUE(bottom);
    EXPECT_LT(bottom->luminance, 0.1);
}

TEST(GlassPillPolicy, UnreadablePicturesMeasureNothing) {
    GlassFiles files;
    EXPECT_EQ(P::sampleWallpaper((files.folder / "missing.png").string(), {0, 0, 100, 100}, {0, 0, 10, 10}),
              std::nullopt);
    // Begins like a JPEG, so the failure has to come from decoding and not from a missing file.
    const std::string junk = files.write("junk.jpg", QByteArray("\xFF\xD8\xFF not a picture"));
    EXPECT_EQ(P::sampleWallpaper(junk, {0, 0, 100, 100}, {0, 0, 10, 10}), std::nullopt);
    EXPECT_EQ(P::sampleWallpaper(files.folder.string(), {0, 0, 100, 100}, {0, 0, 10, 10}), std::nullopt);
}

// The path need not exist, because the rig fakes both the measurement and the modification time. A
// test plays a wallpaper change by calling `changed`, which is set while the cache observes.
struct FakeGlassWallpaper final : WallpaperSource {
    std::optional<std::string> path = "/pictures/sea.jpg";
    std::function<void()> changed;
    std::optional<std::string> wallpaperPath(int) const override { return path; }
    Observation observe(Executor&, std::function<void()> callback) override {
        changed = std::move(callback);
        return Observation([this] { changed = nullptr; });
    }
};

struct GlassCacheRig {
    ManualExecutor worker, main;
    FakeGlassWallpaper wallpaper;
    InMemoryPreferences settings;
    double modified = 100;
    int measured = 0;
    std::vector<PillRect> measuredRects;
    std::vector<GlassScreen> screens{{0, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}};
    // Declared last: it takes references to the executors and the wallpaper, and its callbacks
    // read the other members through `this`. They must be built before it and outlive it.
    std::shared_ptr<GlassBackdropCache> cache = GlassBackdropCache::make({
        [this](const std::string&, const PillRect&, const PillRect& rect) {
            ++measured;
            measuredRects.push_back(rect);
            // The rectangle's x becomes the luminance: a body at x 700 measures 0.7.
            return std::optional<P::Backdrop>(P::Backdrop{rect.x / 1000, 0});
        },
        [this](const std::string&) { return std::optional<double>(modified); },
        worker,
        main,
        &wallpaper,
        [this] { return screens; },
        {},
    });
    GlassBackdropCache::Lookup lookup(const PillRect& rect) { return cache->backdrop(screens[0], rect); }
    // Work on one executor can queue work on the other, so both are drained until a whole pass
    // runs nothing.
    void settle() {
        while (worker.drain() + main.drain() > 0) {
        }
    }
};

TEST(GlassBackdropCache, OneKeyStartsOneMeasurementAndFilesIt) {
    GlassCacheRig rig;
    const PillRect body{700, 12, 56, 28};
    EXPECT_EQ(rig.lookup(body), std::nullopt);
    EXPECT_EQ(rig.lookup(body), std::nullopt);  // still running: no second task
    EXPECT_EQ(rig.worker.pending(), 1u);
    rig.settle();
    EXPECT_EQ(rig.measured, 1);
    EXPECT_EQ(rig.lookup(body), GlassBackdropCache::Lookup(P::Backdrop{0.7, 0}));
    // The same file replaced in place: measured again.
    rig.modified = 200;
    // The modification time is part of the key, so the same path with time 200 is unknown again.
    EXPECT_EQ(rig.lookup(body), std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.measured, 2);
    // No wallpaper: known without a backdrop, nothing started.
    rig.wallpaper.path.reset();
    // A lookup has two levels: nullopt means not known yet, while a filled lookup holding an empty
    // backdrop is a final answer.
    EXPECT_EQ(rig.lookup(body), GlassBackdropCache::Lookup(std::optional<P::Backdrop>()));
    EXPECT_EQ(rig.worker.pending(), 0u);
}

TEST(GlassBackdropCache, AStaleResultIsDropped) {
    GlassCacheRig rig;
    EXPECT_EQ(rig.lookup({100, 12, 56, 28}), std::nullopt);
    EXPECT_EQ(rig.lookup({300, 12, 56, 28}), std::nullopt);  // the pill moved: both run
    EXPECT_EQ(rig.worker.pending(), 2u);
    // The tasks run in the order they were queued, so this one carries x 100 while x 300 is the
    // latest request.
    rig.worker.runOne();
    rig.main.drain();  // the old rectangle's result arrives first and is dropped
    EXPECT_EQ(rig.lookup({300, 12, 56, 28}), std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.lookup({300, 12, 56, 28}), GlassBackdropCache::Lookup(P::Backdrop{0.3, 0}));
    // The lookup made after the drop joined the running measurement and added no third one.
    EXPECT_EQ(rig.measured, 2);
}

TEST(GlassBackdropCache, KeysRoundHalvesAwayAndTreatMinusZeroAsZero) {
    using Key = GlassBackdropCache::Key;
    // Rounding to whole points gives 0.5 to 1, -0.5 to -1, 56.4 to 56 and 27.5 to 28, so moves of
    // a fraction of a point mostly share a key.
    EXPECT_EQ(Key::of("/a", -0.0, {0.5, -0.5, 56.4, 27.5}), (Key{"/a", 0.0, 1, -1, 56, 28}));
    // A file without a modification time is filed under time 0.
    EXPECT_EQ(Key::of("/a", std::nullopt, {}), Key::of("/a", 0.0, {}));
}

TEST(GlassBackdropCache, PrewarmRunsOnlyForGlassAndFollowsTheSettings) {
    GlassCacheRig rig;
    rig.cache->start(rig.settings);
    rig.settle();
    EXPECT_EQ(rig.measured, 0);  // Classic is selected
    rig.settings.set("pillSkin", std::string("glass"));
    rig.settle();
    ASSERT_EQ(rig.measured, 1);
    // The standard canvas (368) placed at the bottom centre of the visible frame.
    EXPECT_EQ(rig.measuredRects[0], (PillRect{536 + 156, -8 + 20, 56, 28}));
    rig.settings.set("soundsEnabled", false);  // another setting: nothing new
    rig.settle();
    EXPECT_EQ(rig.measured, 1);
    rig.settings.set("pillSize", std::string("large"));
    rig.settle();
    ASSERT_EQ(rig.measured, 2);
    // The large canvas is 688 wide: (1440 - 688) / 2 = 376.
    EXPECT_EQ(rig.measuredRects[1], (PillRect{376 + 288, -8 + 20, 112, 56}));
    // A changed wallpaper prewarms too.
    ASSERT_TRUE(rig.wallpaper.changed);
    // The fake's path stays the same, so the new time is what makes the key new.
    rig.modified = 300;
    rig.wallpaper.changed();
    rig.settle();
    EXPECT_EQ(rig.measured, 3);
}

}  // namespace
}  // namespace quillbox
