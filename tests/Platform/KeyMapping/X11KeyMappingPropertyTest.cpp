/*
 * Points a property object at displays that cannot be opened and checks that a read throws and a
 * write returns false, both giving the same reason.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Log/Log.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

// Without an X server to hold it there is no key mapping: every read says why
// and every write is refused with that reason in the log.
TEST(X11KeyMappingProperty, WithoutADisplaySaysSo) {
    struct Case {
        const char* name;
        const char* configured;
        const char* variable;  // nullptr: DISPLAY unset
        const char* message;
    };
    const Case cases[] = {
        {"DISPLAY unset", "", nullptr, "no X display: DISPLAY is not set"},
        {"DISPLAY empty", "", "", "no X display: DISPLAY is not set"},
        {"no server there", ":9999", ":0", "cannot open the X display :9999"},
        {"no server at DISPLAY", "", ":9999", "cannot open the X display :9999"},
    };
    const char* saved = std::getenv("DISPLAY");
    // getenv returns a pointer into the environment, which the setenv and unsetenv calls below may
    // invalidate, so the value is copied first. nullopt keeps "was unset" apart from "was empty"
    // for the restore at the end.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    test::TempDir dir;
    for (const auto& c : cases) {
        if (c.variable) ::setenv("DISPLAY", c.variable, 1);
        else ::unsetenv("DISPLAY");
        // Built after DISPLAY is changed, so each case is seen from construction on. A configured
        // name wins over the variable: with ":9999" configured and DISPLAY at ":0", the message
        // names :9999.
        X11KeyMappingProperty property({c.configured, 191, dir / "key-mapping.lock"});
        try {
            property.copy();
            ADD_FAILURE() << c.name << ": read";
        } catch (const KeyMappingUnavailable& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
        LogCapture log;
        EXPECT_FALSE(property.set(Json::array())) << c.name;
        EXPECT_TRUE(log.contains("keymapping", std::string("key mapping not applied: ") + c.message)) << c.name;
    }
    if (previous) ::setenv("DISPLAY", previous->c_str(), 1);
    else ::unsetenv("DISPLAY");
}
