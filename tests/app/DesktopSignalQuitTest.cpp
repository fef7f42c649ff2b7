// SIGTERM during a take with the real `quillbox`: the take is finished
// before the program ends (recognised, saved, and pasted where it began), or,
// after a second signal, kept whole and offered at the next start.

#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/LibriVox.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::waitForText;

class DesktopSignalQuit : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        fields = desktop.startChild("Quillbox fields");
        ASSERT_TRUE(fields);
        log = desktop.bus->folder() / "quillbox.log";
        before = desktop.xvfb.givenBy(test::standInFn);
        quillbox = startQuillboxToDictate(log);
    }

    std::string command(const std::string& line) { return TextFieldsDesktop::command(*fields, line); }
    // What the field holds ("text <value>" is the window's answer).
    std::string fieldText(const std::string& field) {
        const std::string answer = command("text " + field);
        return answer.size() > 5 ? answer.substr(5) : "";
    }

    // Holds the key while the sample plays into the microphone; `atEnd`
    // runs once it has played, with the key still held.
    void holdThroughTheSample(const std::function<void()>& atEnd) {
        const std::size_t pressesBefore = test::countIn(log, "event pressed at");
        pressStandIn(true);
        ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "event pressed at") > pressesBefore; }, 10s))
            << test::readText(log);
        ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "started"; }, 10s)) << test::readText(log);
        pulse.play(AudioArchive::read(test::dictationSample));
        ASSERT_TRUE(test::eventually([&] { return pulse.played(); }, 60s));
        atEnd();
    }

    // Sends SIGTERM and waits for the program's end, status 0, with the key
    // map put back; lets go of the key. With `again`, a second SIGTERM
    // follows once the first is being handled (two signals sent at once
    // arrive as one).
    void quitBySignal(bool again = false) {
        ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
        if (again) {
            ASSERT_TRUE(waitForText(log, "quit signal: finishing the take in progress", 10s)) << test::readText(log);
            ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
        }
        const auto exit = quillbox->wait(60s);
        pressStandIn(false);
        ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
        EXPECT_TRUE(exit->succeeded()) << test::readText(log);
        EXPECT_EQ(desktop.xvfb.givenBy(test::standInFn), before) << "the key map is back";
    }

    std::unique_ptr<test::ChildProcess> fields;
    std::filesystem::path log;
    std::unique_ptr<test::ChildProcess> quillbox;
    KeySym before = 0;
};

// SIGTERM while the take records, or just after the release while it is
// recognised: the take is finished before the end, its row holds its text
// and its audio, and the text lands in the field the take began in.
TEST_F(DesktopSignalQuit, ATakeInProgressIsFinishedAndPastedWhereItBegan) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "while recognised" : "while recorded");
        if (released) {
            log = desktop.bus->folder() / "recognised.log";
            quillbox = startQuillboxToDictate(log);
        }
        ASSERT_EQ(command("set line "), "ok");
        desktop.focus(*fields, "line", "AXTextField");
        holdThroughTheSample([&] {
            if (released) pressStandIn(false);
            quitBySignal();
        });
        const std::string logged = test::readText(log);
        EXPECT_NE(logged.find("quit signal: finishing the take in progress"), std::string::npos) << logged;
        EXPECT_NE(logged.find("quit signal: the take in progress is finished"), std::string::npos) << logged;
        EXPECT_EQ(newestRow("status"), "inserted") << logged;
        const auto finalText = newestRow("final_text");
        ASSERT_TRUE(finalText && !finalText->empty()) << logged;
        EXPECT_EQ(fieldText("line"), *finalText) << logged;
        const auto id = newestRow("id");
        ASSERT_TRUE(id);
        EXPECT_EQ(newestRow("audio_path"), "audio/" + *id + ".wav");
        EXPECT_TRUE(std::filesystem::exists(dataFolder() / "audio" / (*id + ".wav")));
    }
}

// The focus moved to another field during the take: the finished take's
// text is kept in the history alone, and nothing lands in either field.
TEST_F(DesktopSignalQuit, AFocusThatMovedKeepsTheTextInTheHistoryUnpasted) {
    desktop.focus(*fields, "line", "AXTextField");
    holdThroughTheSample([&] {
        desktop.focus(*fields, "multi", "AXTextArea");
        quitBySignal();
    });
    const std::string logged = test::readText(log);
    EXPECT_NE(logged.find("its text is kept in the history, not pasted"), std::string::npos) << logged;
    EXPECT_EQ(newestRow("status"), "failed");
    EXPECT_EQ(newestRow("error_message"), "Quillbox quit: the focus had moved, so nothing was pasted");
    EXPECT_FALSE(newestRow("final_text").value_or("").empty()) << logged;
    EXPECT_EQ(fieldText("line"), "");
    EXPECT_EQ(fieldText("multi"), "");
}

// A second signal ends the program at once: the take being recorded is
// kept with its audio, nothing is pasted, and the next start offers it.
TEST_F(DesktopSignalQuit, ASecondSignalKeepsTheTakeForTheNextStart) {
    desktop.focus(*fields, "line", "AXTextField");
    holdThroughTheSample([&] { quitBySignal(true); });
    const std::string logged = test::readText(log);
    EXPECT_NE(logged.find("quit requested by a second signal"), std::string::npos) << logged;
    EXPECT_EQ(newestRow("status"), "recorded") << logged;
    const auto id = newestRow("id");
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "audio" / (*id + ".wav")));
    EXPECT_EQ(fieldText("line"), "");

    const auto next = desktop.bus->folder() / "next.log";
    quillbox = startQuillbox(next);
    EXPECT_TRUE(waitForText(next, "recovery: 1 to offer, 0 older kept, 0 without audio", 60s)) << test::readText(next);
    EXPECT_TRUE(test::eventually([&] { return windowOf(quillbox->pid(), test::cardPanelWidth).has_value(); }, 10s))
        << "the offer card is up";
}

}  // namespace
}  // namespace quillbox
