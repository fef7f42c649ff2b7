/*
 * Translates the identifiers Linux gives applications into the ones the built-in tables use, so
 * that several Linux names of one application meet in a single identity. A lookup cuts the
 * desktop-file suffix, scans a constant table without regard to ASCII case and returns the
 * matching identity, or the identifier itself when no row matches. There is no state, so calls
 * from several threads do not affect each other.
 */
#include "Platform/Workspace/Workspace.hpp"

#include <array>
#include <utility>

namespace quillbox {

namespace {

// Linux identities (desktop-entry ids, Flatpak ids among them, and WM_CLASS
// classes, compared without regard to case) of the applications the built-in
// tables name. WhatsApp and Outlook have no Linux application of their own,
// so their rows match no window here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 55> identities{{
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-stable", "com.google.Chrome"},
    {"com.google.chrome", "com.google.Chrome"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"microsoft-edge-stable", "com.microsoft.edgemac"},
    {"com.microsoft.edge", "com.microsoft.edgemac"},
    {"brave-browser", "com.brave.Browser"},
    {"com.brave.browser", "com.brave.Browser"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"thunderbird", "org.mozilla.thunderbird"},
    {"org.mozilla.thunderbird", "org.mozilla.thunderbird"},
    {"code", "com.microsoft.VSCode"},
    {"code-url-handler", "com.microsoft.VSCode"},
    {"com.visualstudio.code", "com.microsoft.VSCode"},
    {"code-insiders", "com.microsoft.VSCodeInsiders"},
    {"code - insiders", "com.microsoft.VSCodeInsiders"},
    {"com.visualstudio.code.insiders", "com.microsoft.VSCodeInsiders"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
    {"zed", "dev.zed.Zed"},
    {"dev.zed.zed", "dev.zed.Zed"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.slack", "com.tinyspeck.slackmacgap"},
    {"kitty", "net.kovidgoyal.kitty"},
    {"net.kovidgoyal.kitty", "net.kovidgoyal.kitty"},
    {"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
    {"wezterm", "com.github.wez.wezterm"},
    {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
    {"ghostty", "com.mitchellh.ghostty"},
    {"org.gnome.terminal", "com.apple.Terminal"},
    {"gnome-terminal-server", "com.apple.Terminal"},
    {"org.kde.konsole", "org.kde.konsole"},
    {"konsole", "org.kde.konsole"},
    {"xfce4-terminal", "xfce4-terminal"},
    {"alacritty", "Alacritty"},
    {"org.alacritty.alacritty", "Alacritty"},
    {"xterm", "xterm"},
    {"debian-xterm", "xterm"},
    {"uxterm", "xterm"},
    {"debian-uxterm", "xterm"},
    {"im.riot.riot", "im.riot.Riot"},
    {"element-desktop", "im.riot.Riot"},
    {"element", "im.riot.Riot"},
    {"org.telegram.desktop", "com.tdesktop.Telegram"},
    {"telegramdesktop", "com.tdesktop.Telegram"},
    {"telegram-desktop", "com.tdesktop.Telegram"},
    {"discord", "com.hnc.Discord"},
    {"com.discordapp.discord", "com.hnc.Discord"},
    {"signal-desktop", "org.whispersystems.signal-desktop"},
    {"org.signal.signal", "org.whispersystems.signal-desktop"},
    {"signal", "org.whispersystems.signal-desktop"},
    {"teams-for-linux", "com.microsoft.teams2"},
    {"com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams2"},
    {"teams", "com.microsoft.teams2"},
}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The loop indexes both texts by the length of the first, so unequal lengths must be ruled out
    // before it.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z and ignores the locale, which would otherwise change how some letters
        // compare.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Accepts a desktop-file id or a window class. "Firefox-ESR" matches the row "firefox-esr" and
// gives "org.mozilla.firefox". An identity from the table's right-hand side comes back unchanged,
// so a stored value can be passed through again.
std::string applicationIdentity(std::string_view linuxID) {
    std::string_view id = linuxID;
    // The suffix is 8 characters long and is matched in lower case only. Just the view shrinks;
    // the caller's text is untouched.
    if (id.ends_with(".desktop")) id.remove_suffix(8);
    // The first matching row wins, so a new row whose left side repeats an earlier one, even in
    // another case, would have no effect.
    for (const auto& [linux, design] : identities) {
        if (sameIgnoringCase(id, linux)) return std::string(design);
    }
    // An application without a row keeps its own spelling, upper case included, so two spellings
    // of an unlisted identifier remain two identities. The result is a string of its own and may
    // outlive the argument.
    return std::string(id);
}

}  // namespace quillbox
