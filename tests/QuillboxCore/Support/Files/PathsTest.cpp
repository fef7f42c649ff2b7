#include <cstdlib>

#include <gtest/gtest.h>

#include "QuillboxCore/Support/Paths/Paths.hpp"

using namespace quillbox;

TEST(Paths, EnvironmentOverridesAndFallbacks) {
    Paths::clearOverrides();
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
    EXPECT_EQ(Paths::configHome(), "/home/someone/.config");
    EXPECT_EQ(Paths::cacheHome(), "/home/someone/.cache");
    EXPECT_EQ(Paths::application(Paths::Base::data), "/xdg/data/Quillbox");

    Paths::setOverride(Paths::Base::data, "/tmp/over");
    EXPECT_EQ(Paths::application(Paths::Base::data), "/tmp/over/Quillbox");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(Paths::application(Paths::Base::runtime), "/run/user/7/quillbox");
    Paths::clearOverrides();
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
}
