#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuillboxApp/Correction/CorrectionAdapters.hpp"
// Last: it brings Xlib's macros.
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"

namespace quillbox {
namespace {

using test::eventually;
using test::TextFieldsDesktop;

// The live field reader against a window of fields in a child Qt process,
// over a real X server and accessibility bus.
TEST(FieldReaderDesktop, ReadsTheFocusedFieldOfAnotherProcess) {
    TextFieldsDesktop desktop;
    if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_EQ(desktop.start(), "");
    auto child = desktop.startChild("Correction fields");
    ASSERT_TRUE(child);
    const std::int32_t pid = child->pid();
    // The desktop owns its reader; the adapter only borrows it.
    AccessibilityFieldReader reader(std::shared_ptr<FocusReading>(std::shared_ptr<void>(), desktop.reader.get()));

    ASSERT_EQ(TextFieldsDesktop::command(*child, "set multi open the zorbex panel\\nand more"), "ok");
    ASSERT_TRUE(desktop.focus(*child, "multi", "AXTextArea").element);
    FocusedElementRead text = reader.focusedField();
    EXPECT_EQ(text.pid, pid);
    ASSERT_TRUE(text.element);
    EXPECT_FALSE(text.isSecure);
    EXPECT_EQ(reader.value(*text.element), "open the zorbex panel\nand more");
    // Edits are seen at the next read.
    ASSERT_EQ(TextFieldsDesktop::command(*child, "set multi open the Zorbix panel"), "ok");
    EXPECT_TRUE(eventually([&] { return reader.value(*text.element) == "open the Zorbix panel"; }));

    ASSERT_TRUE(desktop.focus(*child, "password", "AXTextField").element);
    EXPECT_TRUE(eventually([&] { return reader.focusedField().isSecure; }));
    EXPECT_FALSE(reader.isSecureInputEnabled());

    ASSERT_TRUE(desktop.focus(*child, "button", "AXButton").element);
    FocusedElementRead button = reader.focusedField();
    ASSERT_TRUE(button.element);
    EXPECT_EQ(reader.value(*button.element), std::nullopt);

    EXPECT_TRUE(reader.isRunning(pid));
    child->closeInput();
    ASSERT_TRUE(child->wait());
    EXPECT_FALSE(reader.isRunning(pid));
}

}  // namespace
}  // namespace quillbox
