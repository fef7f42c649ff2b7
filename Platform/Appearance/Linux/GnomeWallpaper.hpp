#pragma once

// GNOME's desktop picture: "picture-uri" of org.gnome.desktop.background, or
// "picture-uri-dark" while the desktop is dark, the same on every screen.
// Without that schema the fallback answers (a stored choice). A URI that names
// no local file counts as none. Changes of the picture keys are told.

#include <memory>

#include "Platform/Appearance/Wallpaper.hpp"

namespace quillbox {

class GnomeWallpaper final : public WallpaperSource {
public:
    GnomeWallpaper(std::function<bool()> dark, std::function<std::optional<std::string>()> fallback);
    ~GnomeWallpaper() override;

    std::optional<std::string> wallpaperPath(int screen) const override;
    Observation observe(Executor& executor, std::function<void()> changed) override;
    bool hasDesktopSchema() const;

    // A "file://" URI or an absolute path as the local path; none otherwise.
    static std::optional<std::string> localPath(const std::string& uri);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox
