// A history that cannot keep a take, with the real `quillbox`: the data
// folder is a small file system of the test's own (a tmpfs; the test runs as
// root) that fills up after the start. The take still lands in the field;
// the user is told once, by the pill and by a card that keeps the text with
// Copy, and no audio is left behind. Also where a person looks at the design
// faces of the pill and the card (a screenshot under build/screenshots).

#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Processes/Process.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::waitForText;

using test::countIn;

using test::cardPanelWidth;
using test::screenshot;

// Fills the file system of the folder until a write fails.
void fill(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
}

class DesktopHistory : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        std::filesystem::create_directories(dataFolder());
        if (::mount("tmpfs", dataFolder().c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted = true;
    }
    void TearDown() override {
        quillbox.reset();
        if (mounted) ::umount2(dataFolder().c_str(), MNT_DETACH);
    }

    bool mounted = false;
    std::unique_ptr<test::ChildProcess> quillbox;
};

TEST_F(DesktopHistory, ATakeOnAFullDiskLandsAndIsToldOnceWithACardKeepingItsText) {
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "quillbox.log";
    quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "fonts registered: 5 faces of Instrument Serif, Instrument Sans, JetBrains Mono",
                            1s))
        << test::readText(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
    fill(dataFolder());

    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take == 0 ? "first take" : "second take");
        ASSERT_EQ(TextFieldsDesktop::command(*fields, "set line "), "ok");
        desktop.focus(*fields, "line", "AXTextField");
        dictateSample(log);
        // The words land all the same.
        EXPECT_TRUE(test::eventually([&] { return TextFieldsDesktop::command(*fields, "text line").size() > 6; }, 60s))
            << test::readText(log);
        if (take == 0) {
            ASSERT_TRUE(waitForText(log, "take not saved to history: the disk is full", 10s)) << test::readText(log);
            EXPECT_TRUE(test::eventually([&] { return windowOf(quillbox->pid(), cardPanelWidth).has_value(); }, 10s))
                << "the card is shown";
            std::this_thread::sleep_for(1s);  // the card's rise
            screenshot(desktop.xvfb.name(), "not-saved-disk-full");
        }
    }
    EXPECT_EQ(countIn(log, "take not saved to history"), 1u) << "told once";
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio", missing))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
}  // namespace quillbox
