// The "Transcribe Audio File" page and window over the real file model: its
// texts for each state, its buttons, and Ctrl+W.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>
#include <QTest>
#include <thread>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/AudioFile/Fake/FakeAudioFileDecoder.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionTexts.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "Support/Files/Files.hpp"
#include "support/QtTesting.hpp"
#include "SettleMainQueue.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using State = FileTranscriptionModel::State;
using quillbox::testing::writeScreenshots;
namespace texts = FileTranscriptionTexts;

TEST(FileTranscriptionTexts, DurationsSizesCountsAndNames) {
    const std::vector<std::pair<double, std::string>> durations{
        {125.4, "2 min 5 s"}, {59.5, "1 min 0 s"}, {0.4, "0 s"}, {120, "2 min 0 s"}, {-3, "0 s"}, {42.5, "43 s"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(texts::durationText(seconds), text) << seconds;
    const std::vector<std::pair<std::int64_t, std::string>> sizes{
        {0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1.0 KB"}, {1234, "1.2 KB"},
        {99'999, "100 KB"}, {999'999, "1.0 MB"}, {9'940'000, "9.9 MB"}, {512'000'000, "512 MB"},
        {3'100'000'000, "3.1 GB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(texts::sizeText(bytes), text) << bytes;
    EXPECT_EQ(texts::countLabel(""), "Transcript");
    EXPECT_EQ(texts::countLabel("hello"), "Transcript \u00b7 1 word");
    EXPECT_EQ(texts::countLabel("one two three four five six seven eight nine ten eleven twelve"),
              "Transcript \u00b7 12 words");
    EXPECT_EQ(texts::proposedSaveName("talk.m4a"), "talk.txt");
    EXPECT_EQ(texts::proposedSaveName("talk"), "talk.txt");
    EXPECT_EQ(texts::proposedSaveName("my.talk.wav"), "my.talk.txt");
}

// A window over a model whose jobs decode on a scheduler the test moves and
// transcribe with a fixed answer.
class FileWindowTest : public ::testing::Test {
protected:
    class Engine final : public Transcriber {
    public:
        const std::string& id() const override { return id_; }
        const std::string& displayName() const override { return id_; }
        Task<void> prepare() override { co_return; }
        Task<Transcription> transcribe(std::vector<float>) override {
            Transcription result;
            result.text = "ship it on friday";
            co_return result;
        }

    private:
        std::string id_ = "fixed";
    };

    FileWindowTest() {
        decoder->configure(
            [](auto& script) {
                script.result = DecodedAudioFile{std::vector<float>(16000, 0.1f), 125.4};
                script.delay = std::chrono::seconds(1);  // until the test moves the scheduler
            });
        writeFileAtomically(audio, std::string(1'534'000, 'a'));
        model = std::make_shared<FileTranscriptionModel>(
            [this]() -> std::shared_ptr<AudioFileTranscription> {
                auto job = std::make_shared<AudioFileTranscription>(decoder, std::make_shared<Engine>());
                lastJob = job;
                return job;
            },
            [] { return true; }, [] {}, [this](const std::string& value) { copied = value; }, main);
        window = std::make_unique<FileTranscriptionWindow>(model);
        DesignEnvironment::setAppearance(*window, appearance);
    }
    void TearDown() override {
        scheduler.advance(std::chrono::hours(1));
        EXPECT_TRUE(settle([this] { return lastJob.expired(); }));
    }
    // Runs the model's queue and the Qt loop, then lets the page redraw.
    template <class Condition>
    bool settle(Condition condition) {
        const bool held = test::settleMainQueue(main, condition, [] { QApplication::processEvents(); });
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        return held;
    }
    // The decoding starts on the pool: its wait must be on the scheduler
    // before time moves, or it would wait for a time that has passed.
    // The job reads its file twice, to check it and then to transcribe it,
    // and each read waits on the scheduler.
    void finish() {
        for (int read = 0; read < 2 && model->isBusy(); ++read) {
            ASSERT_TRUE(settle([this] { return scheduler.pendingTimers() > 0 || !model->isBusy(); }));
            scheduler.advance(std::chrono::hours(1));
        }
        ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    }
    void failNextFile() {
        decoder->configure([](auto& script) { script.error = AudioFileError::invalidAudio(); });
    }
    void shoot(const char* name) {
        settle([] { return true; });
        writeScreenshots(*window, appearance, "FileTranscriptionWindow", name);
    }
    const QString unreadable = AudioFileError::invalidAudio().what();
    FileTranscriptionPage& page() { return window->page(); }
    QString shown(const char* name) { return page().text(name).isHidden() ? QString() : page().text(name).text(); }

    test::TempDir folder;
    std::filesystem::path audio = folder / "talk.m4a";
    ManualExecutor main;
    ManualScheduler scheduler;
    std::shared_ptr<FakeAudioFileDecoder> decoder = std::make_shared<FakeAudioFileDecoder>(scheduler);
    std::string copied;
    FakeAppearance appearance;
    std::shared_ptr<FileTranscriptionModel> model;
    std::weak_ptr<AudioFileTranscription> lastJob;
    std::unique_ptr<FileTranscriptionWindow> window;
};

TEST_F(FileWindowTest, EachStateShowsItsBadgeButtonAndContent) {
    settle([] { return true; });
    EXPECT_EQ(window->size(), QSize(720, 540));
    EXPECT_EQ(window->minimumSize(), QSize(600, 460));
    EXPECT_EQ(shown("file-status"), "No file");
    EXPECT_EQ(page().text("file-status").shownText(), "NO FILE");
    EXPECT_EQ(page().fileName(), "No file chosen");
    EXPECT_EQ(page().detail(), "Pick one WAV, AIFF, M4A, FLAC, MP3, Ogg or Opus file.");
    EXPECT_EQ(page().button("file-choose").text(), "Choose Audio File\u2026");
    EXPECT_EQ(page().button("file-choose").style().kind, DesignButtonStyle::Kind::primary);
    EXPECT_FALSE(page().button("file-copy").isEnabled());
    EXPECT_FALSE(page().button("file-save").isEnabled());
    EXPECT_EQ(shown("file-placeholder"), "Your transcript appears here. Nothing is pasted automatically.");
    shoot("idle");

    model->begin(audio);
    settle([this] { return model->fileSize.get().has_value(); });
    EXPECT_TRUE(model->isBusy());
    EXPECT_TRUE(page().showsProgress());
    EXPECT_EQ(page().fileName(), "talk.m4a");
    EXPECT_EQ(page().detail(), "1.5 MB");
    EXPECT_EQ(page().button("file-cancel").text(), "Cancel");
    EXPECT_EQ(shown("file-placeholder"), "Your transcript appears here when it\u2019s done.");
    shoot("preparing");

    finish();
    EXPECT_EQ(shown("file-status"), "Transcript ready");
    EXPECT_EQ(page().detail(), "2 min 5 s \u00b7 1.5 MB");
    EXPECT_FALSE(page().showsProgress());
    EXPECT_EQ(page().button("file-choose").text(), "Choose Another\u2026");
    EXPECT_EQ(page().button("file-choose").style().kind, DesignButtonStyle::Kind::secondary);
    EXPECT_EQ(page().transcript(), "ship it on friday");
    EXPECT_EQ(page().text("file-count").shownText(), "TRANSCRIPT \u00b7 4 WORDS");
    page().button("file-copy").click();
    EXPECT_EQ(copied, "ship it on friday");
    shoot("finished");

    // A file that fails brings the previous transcript back under a red
    // notice naming the failed file; the header keeps naming the file the
    // transcript is of, with its own badge.
    failNextFile();
    model->begin(folder / "notes.pdf");
    finish();
    EXPECT_EQ(model->state.get(), State::failed);
    EXPECT_EQ(page().fileName(), "talk.m4a");
    EXPECT_EQ(shown("file-status"), "Transcript ready");
    EXPECT_EQ(page().detail(), "2 min 5 s \u00b7 1.5 MB");
    EXPECT_EQ(shown("file-notice"), "Couldn\u2019t transcribe notes.pdf. " + unreadable +
                                        " The previous transcript is still here.");
    EXPECT_EQ(page().transcript(), "ship it on friday");
    shoot("failed");
}

// A file that fails with no earlier transcript to keep is the file named,
// as failed.
TEST_F(FileWindowTest, AFailedFileWithoutAnEarlierTranscriptIsNamedAsFailed) {
    failNextFile();
    model->begin(folder / "notes.pdf");
    finish();
    EXPECT_EQ(page().fileName(), "notes.pdf");
    EXPECT_EQ(shown("file-status"), "Failed");
    EXPECT_EQ(shown("file-notice"), "Couldn\u2019t transcribe notes.pdf. " + unreadable);
    EXPECT_EQ(page().transcript(), "");
}

TEST_F(FileWindowTest, OnlyCtrlWAloneClosesAndClosingCancelsTheRun) {
    window->show();
    model->begin(audio);
    ASSERT_TRUE(settle([this] { return model->isBusy(); }));
    for (auto modifiers : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        QTest::keyClick(window.get(), Qt::Key_W, modifiers);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(model->isBusy());
    }
    QKeyEvent capsLocked(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, 25, 0x77, 0x4 | 0x2, "w");
    QApplication::sendEvent(window.get(), &capsLocked);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(model->isBusy());

    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model->state.get(), State::cancelling);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    EXPECT_TRUE(page().showsProgress());
    EXPECT_FALSE(page().button("file-cancel").isEnabled());
    EXPECT_EQ(shown("file-notice-plain"), "Cancelling. Waiting for current work to finish\u2026");
    finish();
    EXPECT_EQ(model->state.get(), State::cancelled);
    EXPECT_EQ(shown("file-notice-plain"), "Cancelled. Your original file is unchanged.");
    shoot("cancelled");
}

// What the window shows on its screen, painted step by step as the states
// follow each other, is what a fresh drawing of the last state shows (no
// placeholder left under the transcript, no second header), and the
// transcript area below its text is the card's surface, not a black box.
TEST_F(FileWindowTest, TheShownWindowMatchesAFreshDrawingOfItsState) {
    window->show();
    ASSERT_TRUE(settle([this] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    const auto check = [this](bool dark, const char* state) {
        settle([] { return true; });
        const QImage shown =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), drawn.size()) << state;
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != drawn.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << state << (dark ? " dark" : " light");
        const QColor surface = DesignPalette::surface.resolve(appearance.current());
        const QPoint below = window->mapFromGlobal(page().text("file-count").mapToGlobal(QPoint(0, 0))) +
                             QPoint(40, 200);
        EXPECT_EQ(shown.pixelColor(below), surface) << state << (dark ? " dark" : " light");
    };
    for (bool dark : {false, true}) {
        AppearanceSettings settings = appearance.current();
        settings.dark = dark;
        appearance.set(settings);
        check(dark, "idle");
        model->begin(audio);
        settle([this] { return model->fileSize.get().has_value(); });
        check(dark, "preparing");
        finish();
        check(dark, "finished");
    }
}

// The save dialog is the window's own, and a failed save names the chosen
// path as it is, never as markup.
TEST_F(FileWindowTest, AFailedSaveIsToldInPlainText) {
    model->begin(audio);
    ASSERT_TRUE(settle([this] { return model->isBusy(); }));
    finish();
    ASSERT_EQ(model->text.get(), "ship it on friday");
    saveTranscript(model, window.get());
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // A file stands where the folder would be, so the save fails.
    const std::filesystem::path blocker = folder / "<b>taken</b>";
    writeFileAtomically(blocker, "x");
    const std::filesystem::path target = blocker / "talk.txt";
    emit dialog->fileSelected(QString::fromStdString(target.string()));
    auto* box = window->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Couldn't save the transcript");
    EXPECT_TRUE(box->informativeText().contains("<b>taken</b>")) << box->informativeText().toStdString();
    const auto labels = box->findChildren<QLabel*>();
    EXPECT_FALSE(labels.empty());
    for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(std::filesystem::exists(target));
    box->close();
    dialog->close();
}

}  // namespace
}  // namespace quillbox
