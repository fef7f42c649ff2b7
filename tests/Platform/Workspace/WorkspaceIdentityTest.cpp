#include <gtest/gtest.h>

#include "Platform/Workspace/Workspace.hpp"

namespace quillbox {
namespace {

TEST(WorkspaceIdentity, LinuxIdentitiesOfKnownApplicationsTranslate) {
    struct Case {
        const char* linux;
        const char* identity;
    };
    for (const Case& c : {Case{"google-chrome", "com.google.Chrome"}, Case{"Google-chrome", "com.google.Chrome"},
                          Case{"code.desktop", "com.microsoft.VSCode"}, Case{"kitty", "net.kovidgoyal.kitty"},
                          Case{"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
                          Case{"org.gnome.Terminal", "com.apple.Terminal"}, Case{"slack", "com.tinyspeck.slackmacgap"},
                          Case{"org.example.Unknown", "org.example.Unknown"}}) {
        EXPECT_EQ(applicationIdentity(c.linux), c.identity) << c.linux;
    }
}

}  // namespace
}  // namespace quillbox
