#pragma once

// The login item of an XDG desktop: the autostart entry
// "$XDG_CONFIG_HOME/autostart/quillbox.desktop", which the session starts at
// login. The entry carries a key of ours, so that only an entry Quillbox
// wrote counts as its login item and is ever replaced or removed; an entry
// the user made by hand under that name is left as it is.
//
// The desktop asks for no approval, so the status is enabled (our entry, not
// hidden by the desktop's own switch "Hidden=true") or not registered.

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/LoginItem/LoginItem.hpp"

namespace quillbox {

class XdgAutostartLoginItem final : public LoginItemService {
public:
    // `program` is what the entry starts (the running program, resolved from
    // /proc/self/exe, when empty); `autostartFolder` is where the entry lives
    // ($XDG_CONFIG_HOME/autostart when empty). Both are read at construction.
    explicit XdgAutostartLoginItem(std::filesystem::path program = {}, std::filesystem::path autostartFolder = {});

    LoginItemStatus status() const override;
    // Writes our entry atomically (mode 0600). Throws for a program path that
    // an entry cannot hold (not UTF-8, or with a control character) and for
    // an entry under our name that is not ours or not a regular file.
    void registerItem() override;
    // Removes our entry; nothing at the place is fine. Throws for an entry
    // that is not ours, leaving it.
    void unregister() override;
    // Desktops keep no page for approving login items: logs that and opens
    // nothing.
    void openSettings() override;

    const std::filesystem::path& entryFile() const { return entry_; }

    // The Exec value that starts `program` with no arguments: the path quoted
    // by the Exec rules of the Desktop Entry specification (in double quotes,
    // with `"`, `` ` ``, `$` and `\` escaped by a backslash and `%` written
    // `%%`; a path with `%` is started through /usr/bin/env, since GLib
    // looks for the program before it unescapes `%%`), then written as a
    // string value (each backslash doubled). Throws
    // for a path that is not UTF-8 or holds a control character.
    static std::string execValue(std::string_view program);

private:
    enum class Found { nothing, ours, oursHidden, foreign };
    Found inspect() const;

    std::filesystem::path program_;
    std::filesystem::path entry_;
};

}  // namespace quillbox
