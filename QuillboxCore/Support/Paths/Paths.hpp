#pragma once

#include <filesystem>
#include <optional>

namespace quillbox {

// The XDG base folders and the application's own folders inside them.
// Each can be overridden (tests point them at temporary folders so that the
// user's home is never touched); an override wins over the environment.
class Paths {
public:
    enum class Base { data, config, cache, runtime };

    // $XDG_DATA_HOME, else ~/.local/share (and so on for each base).
    static std::filesystem::path base(Base which);
    // base(which) / "Quillbox"; the runtime folder uses "quillbox".
    static std::filesystem::path application(Base which);

    static std::filesystem::path dataHome() { return base(Base::data); }
    static std::filesystem::path configHome() { return base(Base::config); }
    static std::filesystem::path cacheHome() { return base(Base::cache); }
    static std::filesystem::path runtimeDir() { return base(Base::runtime); }

    // Process-wide, like the environment variables they stand in for: the
    // folders are where this process keeps its files, read by each store when
    // it opens one, so there is nothing to hand down and nothing to choose.
    static void setOverride(Base which, std::optional<std::filesystem::path> folder);
    static void clearOverrides();
};

}  // namespace quillbox
