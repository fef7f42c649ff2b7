/*
 * Checks that applicationIdentity brings the different names Linux has for one application, such
 * as window classes and desktop entry ids, to a single identity, and returns a name it does not
 * know as it came.
 */
#include <gtest/gtest.h>

#include "Platform/Workspace/Workspace.hpp"

namespace quillbox {
namespace {

TEST(WorkspaceIdentity, LinuxIdentitiesOfKnownApplicationsTranslate) {
    struct Case {
        const char* linux;
        const char* identity;
    };
    // Several spellings share a result: case is ignored (google-chrome, Google-chrome), a .desktop
    // ending is accepted (code.desktop), and a separate package id counts as well
    // (org.signal.Signal). An identity need not be in reverse-domain form: XTerm and debian-xterm
    // both give xterm. The last case has no translation and keeps its capital letter, so unknown
    // names are not lowered.
    for (const Case& c : {Case{"google-chrome", "com.google.Chrome"}, Case{"Google-chrome", "com.google.Chrome"},
                          Case{"code.desktop", "com.microsoft.VSCode"}, Case{"kitty", "net.kovidgoyal.kitty"},
                          Case{"code-insiders", "com.microsoft.VSCodeInsiders"},
                          Case{"Code - Insiders", "com.microsoft.VSCodeInsiders"},
                          Case{"Cursor", "com.todesktop.230313mzl4w4u92"},
                          Case{"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
                          Case{"org.gnome.Terminal", "com.apple.Terminal"}, Case{"slack", "com.tinyspeck.slackmacgap"},
                          Case{"Konsole", "org.kde.konsole"}, Case{"Xfce4-terminal", "xfce4-terminal"},
                          Case{"alacritty", "Alacritty"}, Case{"XTerm", "xterm"}, Case{"debian-xterm", "xterm"},
                          Case{"element-desktop", "im.riot.Riot"},
                          Case{"org.telegram.desktop.desktop", "com.tdesktop.Telegram"},
                          Case{"TelegramDesktop", "com.tdesktop.Telegram"}, Case{"discord", "com.hnc.Discord"},
                          Case{"com.discordapp.Discord", "com.hnc.Discord"},
                          Case{"signal-desktop", "org.whispersystems.signal-desktop"},
                          Case{"Signal", "org.whispersystems.signal-desktop"},
                          Case{"org.signal.Signal", "org.whispersystems.signal-desktop"},
                          Case{"teams-for-linux", "com.microsoft.teams2"},
                          Case{"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
                          Case{"org.example.Unknown", "org.example.Unknown"}}) {
        // One loop covers the whole table, so the input is printed to show which case failed.
        EXPECT_EQ(applicationIdentity(c.linux), c.identity) << c.linux;
    }
}

}  // namespace
}  // namespace quillbox
