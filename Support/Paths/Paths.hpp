#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Support/Error.hpp"

namespace quillbox {

// A folder that cannot be used safely. what() names it and says why.
class PathsError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The XDG base folders and the application's own folders inside them.
// Each can be overridden (tests point them at temporary folders so that the
// user's home is never touched); an override wins over the environment.
class Paths {
public:
    enum class Base { data, config, cache, runtime };

    // $XDG_DATA_HOME, else ~/.local/share (and so on for each base). The
    // runtime folder without XDG_RUNTIME_DIR is "quillbox-runtime-<uid>" in
    // the temporary directory, made private to the user (mode 0700) on the
    // spot; it throws PathsError when that name is a link or not a folder,
    // when another user owns it, or when it cannot be made.
    static std::filesystem::path base(Base which);
    // base(which) / "Quillbox"; the runtime folder uses "quillbox".
    static std::filesystem::path application(Base which);

    // application(Base::runtime), where the locks and the socket are kept,
    // once it and the runtime folder above it are known to be folders of
    // the user's own (not a symbolic link, nor another user's): each is made
    // private when it is missing. Throws PathsError saying which one cannot
    // be used and why.
    static std::filesystem::path ownApplicationRuntimeFolder();

    static std::filesystem::path dataHome() { return base(Base::data); }
    static std::filesystem::path configHome() { return base(Base::config); }
    static std::filesystem::path cacheHome() { return base(Base::cache); }
    static std::filesystem::path runtimeDir() { return base(Base::runtime); }

    // The home folder: $HOME when it is an absolute path, else the user's
    // entry in the password database, else "/".
    static std::filesystem::path home();
    // The same for an environment whose HOME is `homeVariable` (empty when
    // it has none).
    static std::filesystem::path home(std::string_view homeVariable);

    // The user's documents folder: $XDG_DOCUMENTS_DIR when it is absolute,
    // else the folder that XDG_DOCUMENTS_DIR names in "user-dirs.dirs" of the
    // config base ("$HOME" expanded; the last absolute one wins), else
    // home() / "Documents".
    static std::filesystem::path documents();

    // Process-wide, like the environment variables they stand in for: the
    // folders are where this process keeps its files, read by each store when
    // it opens one, so there is nothing to hand down and nothing to choose.
    static void setOverride(Base which, std::optional<std::filesystem::path> folder);
    static void clearOverrides();
};

}  // namespace quillbox
