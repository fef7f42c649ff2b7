/*
 * Drives the selection cleanup model through menu capture, begin, transform, reset and accept,
 * against a scripted editor and transformer. A test puts the next read into the editor, calls the
 * model, drains the manual main queue so a started transform reaches the transformer, then
 * finishes that run by its index. The model's state is read back through its message, result and
 * flags. The fixture's editor, transformer and busy flag are shared by the models a test makes, so
 * written texts and runs add up until they are cleared.
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Error.hpp"
#include "SelectionFakes.hpp"

namespace quillbox {
namespace {

// The model's callbacks capture the fixture, so a test can flip `busy` after the model is made and
// the next call sees the new value.
class SelectionCleanupModelTest : public ::testing::Test {
protected:
    // The manual queue is reached through a static accessor and outlives a test, so work left on
    // it would otherwise run inside the next one.
    void SetUp() override { MainQueue::manual().drain(); }
    void TearDown() override {
        // Unfinished runs are cancelled before the drain, so that whatever the cancellation queues
        // runs while the clock, editor and flags the model refers to still exist.
        transformer->cancelUnfinished();
        MainQueue::manual().drain();
    }

    std::shared_ptr<SelectionCleanupModel> makeModel(bool withTransformer = true) {
        return SelectionCleanupModel::make({
            .editor = editor,
            .transformer = withTransformer ? transformer : nullptr,
            .busy = [this] { return busy; },
            .changed = [this] { ++changes; },
            .styleFor = [](const SelectedText&) { return StyleOptions::formal(); },
            .appName = [](std::int32_t pid) -> std::optional<std::string> {
                // The scripted selections are expected to come from this pid: tests below read
                // "Gedit" as the source application.
                if (pid == 42) return "Gedit";
                return std::nullopt;
            },
            .pipeline = std::make_shared<TextPipeline>(nullptr, nullptr, nullptr),
            .clock = &clock,
        });
    }

    // Starts an AI transform of `text` and lets the task reach the transformer.
    std::shared_ptr<SelectionCleanupModel> transforming(std::string text, TextTransform transform = TextTransform::shorter) {
        // The read happens inside begin, so the text has to be in place before it.
        editor->next = selectionOf(std::move(text));
        auto model = makeModel();
        model->begin(transform);
        // Without this drain `runs` would still be empty and a following finish(0) would have no
        // run to end.
        MainQueue::manual().drain();
        return model;
    }

    // Declared before the editor, whose initializer uses it: members are initialized in
    // declaration order.
    ManualClock clock;
    std::shared_ptr<ScriptedEditor> editor = std::make_shared<ScriptedEditor>(clock);
    std::shared_ptr<ScriptedTransformer> transformer = std::make_shared<ScriptedTransformer>();
    bool busy = false;
    int changes = 0;
};

TEST_F(SelectionCleanupModelTest, ABeginThatStopsLeavesOnlyItsMessage) {
    const std::string unreadable(SelectionCleanupModel::unreadableMessage);
    struct Case {
        std::string name;
        bool busy;
        bool withTransformer;
        std::optional<std::string> reason;
        // Either the selection the read hands back or the kind of error it fails with.
        std::variant<SelectedText, Kind> read;
        // Empty asks for the rule-based cleanup, a value for that AI transform.
        std::optional<TextTransform> asked;
        std::string message;
    };
    // The limit is 16,000 units, so 16,001 is the first length turned away. "um, uh" is readable
    // but consists of fillers, so its cleanup is empty and begin reports it like an unreadable
    // selection.
    const std::vector<Case> cases{
        {"busy", true, true, {}, selectionOf("text"), {}, std::string(SelectionCleanupModel::busyMessage)},
        {"no transformer", false, false, {}, selectionOf("text"), TextTransform::fixGrammar,
         std::string(SelectionCleanupModel::noTransformerMessage)},
        {"model not ready", false, true, "Gemma is still downloading.", selectionOf("text"), TextTransform::fixGrammar,
         "Gemma is still downloading."},
        {"read timed out", false, true, {}, Kind::timedOut, {}, std::string(SelectionCleanupModel::readTimedOutMessage)},
        {"nothing readable", false, true, {}, Kind::unavailable, TextTransform::shorter, unreadable},
        {"over 16,000 units", false, true, {}, selectionOf(std::string(16001, 'a')), {}, unreadable},
        {"cleanup leaves nothing", false, true, {}, selectionOf("um, uh"), {}, unreadable},
    };
    for (const Case& c : cases) {
        // Each case sets up the shared fakes before making its own model, so nothing the model
        // reads can come from the case before.
        busy = c.busy;
        transformer->reason = c.reason;
        editor->next = c.read;
        auto model = makeModel(c.withTransformer);
        model->begin(c.asked);
        EXPECT_EQ(model->message.get(), c.message) << c.name;
        EXPECT_FALSE(model->captured.get()) << c.name;
        EXPECT_FALSE(model->refused.get()) << c.name;
        // The runs are not cleared between cases, so a transform started by an earlier case would
        // show here too.
        EXPECT_TRUE(transformer->runs.empty()) << c.name;
    }
}

// A model built without one of the functions it calls would throw out of
// the menu's event the first time it needs it: it is refused when made, by
// the dependency's name.
TEST_F(SelectionCleanupModelTest, AMissingDependencyIsRefusedWhenTheModelIsMade) {
    using Dependencies = SelectionCleanupModel::Dependencies;
    // Each entry takes away one dependency. Its name is also the ending expected in the error
    // text, so renaming it in the model's message breaks this table.
    const std::vector<std::pair<std::string, std::function<void(Dependencies&)>>> cases{
        {"editor", [](Dependencies& d) { d.editor = nullptr; }},
        {"busy", [](Dependencies& d) { d.busy = {}; }},
        {"changed", [](Dependencies& d) { d.changed = {}; }},
        {"styleFor", [](Dependencies& d) { d.styleFor = {}; }},
        {"appName", [](Dependencies& d) { d.appName = {}; }},
        {"pipeline", [](Dependencies& d) { d.pipeline = nullptr; }},
        {"clock", [](Dependencies& d) { d.clock = nullptr; }},
    };
    for (const auto& [name, drop] : cases) {
        SCOPED_TRACE(name);
        // The transformer is already null here, which must not be reported in place of the
        // dependency under test.
        Dependencies dependencies{
            .editor = editor,
            .transformer = nullptr,
            .busy = [] { return false; },
            .changed = [] {},
            .styleFor = [](const SelectedText&) { return StyleOptions::formal(); },
            .appName = [](std::int32_t) { return std::optional<std::string>(); },
            .pipeline = std::make_shared<TextPipeline>(nullptr, nullptr, nullptr),
            .clock = &clock,
        };
        drop(dependencies);
        try {
            SelectionCleanupModel::make(std::move(dependencies));
            // Reached only if make returned normally.
            ADD_FAILURE() << "made without its " << name;
        } catch (const QuillboxError& error) {
            EXPECT_EQ(std::string(error.what()), "the Transform Selection model is missing its " + name);
        }
    }
    // The transformer alone may be absent: no AI transforms, the cleanup runs.
    editor->next = selectionOf("um, hello there");
    // A successful capture through the null transformer shows that the rule-based path does not
    // depend on it.
    auto model = makeModel(false);
    model->begin(std::nullopt);
    EXPECT_TRUE(model->captured.get().has_value());
    EXPECT_EQ(model->sourceApp.get(), "Gedit");
}

TEST_F(SelectionCleanupModelTest, BusyClearsASelectionCapturedBefore) {
    auto model = makeModel();
    model->begin(std::nullopt);
    ASSERT_TRUE(model->captured.get());
    busy = true;
    model->begin(std::nullopt);
    // The second begin must drop the first capture even though it stops early. Otherwise the panel
    // would show the busy message over an old text that could still be accepted.
    EXPECT_FALSE(model->captured.get());
    EXPECT_EQ(model->original.get(), "");
    EXPECT_EQ(model->message.get(), SelectionCleanupModel::busyMessage);
}

TEST_F(SelectionCleanupModelTest, CleanUpFromTheMenuCapturesAndKeepsTheWhitespace) {
    // The tail " um  okay\n" is 10 units, so with 15,990 letters the text is exactly at the limit
    // and must still be captured.
    editor->next = selectionOf(std::string(15990, 'a') + " um  okay\n");  // 16,000 units
    auto model = makeModel();
    model->begin(std::nullopt);
    ASSERT_TRUE(model->captured.get());
    EXPECT_EQ(model->sourceApp.get(), "Gedit");
    // The filler goes together with the spare spaces around it, leaving one space, while the
    // closing newline is kept.
    EXPECT_EQ(model->result.get(), std::string(15990, 'a') + " okay\n");
    EXPECT_EQ(model->message.get(), SelectionCleanupModel::basicCleanupMessage);
    EXPECT_TRUE(model->canAccept());
    // Retry repeats an AI transform, and none was chosen here.
    EXPECT_FALSE(model->canRetry());
}

TEST_F(SelectionCleanupModelTest, AChangedSelectionSinceTheMenuIsRefusedBeforeCapture) {
    auto model = makeModel();
    // The snapshot taken here is compared with what the next begin reads. The argument is the time
    // budget in seconds.
    EXPECT_EQ(model->captureForMenu(0.15), MenuCapture::ready);
    editor->next = selectionOf("another text");
    model->begin(TextTransform::fixGrammar);
    // The text that was read is not kept, so there is nothing that could be accepted in place of
    // the one the menu was opened on.
    EXPECT_FALSE(model->captured.get());
    EXPECT_TRUE(model->refused.get());
    EXPECT_TRUE(model->selectionChanged.get());
    EXPECT_EQ(model->refusalMessage(), "The selection changed in Gedit.");
    EXPECT_TRUE(transformer->runs.empty());
    // The snapshot was taken out: the next pick compares nothing.
    model->begin(std::nullopt);
    // The first begin consumed the snapshot whether or not it matched. Had it stayed, this pick
    // would be compared with the old text and refused again.
    EXPECT_TRUE(model->captured.get());
    EXPECT_FALSE(model->refused.get());
}

TEST_F(SelectionCleanupModelTest, TheMenuCaptureMapsErrorsAndOverrunsTheBudget) {
    struct Case {
        std::variant<SelectedText, Kind> read;
        Clock::Duration takes;
        MenuCapture expected;
    };
    // The budget of 0.15 seconds is inclusive: a read of 150 ms is ready, one of 151 ms has timed
    // out although it returned a text.
    const std::vector<Case> cases{
        {selectionOf("text"), std::chrono::milliseconds(150), MenuCapture::ready},
        {selectionOf("text"), std::chrono::milliseconds(151), MenuCapture::timedOut},
        {Kind::timedOut, {}, MenuCapture::timedOut},
        {Kind::unavailable, {}, MenuCapture::unavailable},
    };
    for (const Case& c : cases) {
        auto model = makeModel();
        editor->next = selectionOf("first");
        // Leaves a snapshot of "first" behind, so the cases below also show that a failed capture
        // removes an older one.
        ASSERT_EQ(model->captureForMenu(0.15), MenuCapture::ready);
        editor->next = c.read;
        editor->readTakes = c.takes;
        EXPECT_EQ(model->captureForMenu(0.15), c.expected);
        // Only a ready capture leaves a snapshot that a changed selection
        // is refused against.
        editor->readTakes = {};
        editor->next = selectionOf("second");
        model->begin(std::nullopt);
        // After a ready capture the snapshot is "text", which differs from "second", so begin
        // refuses. After a failed one no snapshot is left, not even "first", so begin captures
        // "second".
        EXPECT_EQ(model->captured.get().has_value(), c.expected != MenuCapture::ready);
        EXPECT_EQ(model->refused.get(), c.expected == MenuCapture::ready);
    }
}

TEST_F(SelectionCleanupModelTest, EveryTransformOutcomeEndsInItsMessage) {
    const std::string title = "Make shorter";
    struct Case {
        std::string name;
        std::variant<std::string, std::exception_ptr> outcome;
        std::string message;
        std::string result;
    };
    // The output's length is checked before the original's whitespace is put back: 16,000 letters
    // pass and become a result of 16,003 units, two spaces before and a newline after. An output
    // of whitespace alone counts as empty. Errors the model does not know by kind share one
    // general message, and their own text, such as "socket closed", is not shown.
    const std::vector<Case> cases{
        {"whitespace only", std::string(" \n\n  "), std::string(SelectionCleanupModel::emptyOutputMessage), ""},
        {"16,001 units", std::string(16001, 'b'), std::string(SelectionCleanupModel::longOutputMessage), ""},
        {"16,000 units", std::string(16000, 'b'),
         title + " preview from the local model. Review and edit it before accepting.", "  " + std::string(16000, 'b') + "\n"},
        {"unavailable", std::make_exception_ptr(CleanerError::unavailable("The model is still loading.")),
         "The model is still loading.", ""},
        {"truncated", std::make_exception_ptr(CleanerError::outputTruncated()),
         title + " ran past the model's length limit, so the result was cut off and can't be used. Try a shorter "
                 "selection, or cancel.",
         ""},
        {"too long", std::make_exception_ptr(CleanerError::outputTooLong()),
         title + " returned far more text than the selection, so the result can't be used. Retry, or cancel.", ""},
        {"other", std::make_exception_ptr(std::runtime_error("socket closed")), title + " failed. Retry, or cancel.", ""},
    };
    for (const Case& c : cases) {
        // Makes index 0 below mean this case's run.
        transformer->runs.clear();
        auto model = transforming("  the text\n");
        ASSERT_EQ(transformer->runs.size(), 1u) << c.name;
        EXPECT_EQ(model->message.get(), title + " is running on the local model. Nothing leaves this computer.");
        EXPECT_TRUE(model->isTransforming.get());
        EXPECT_FALSE(model->canAccept());
        // No drain follows, so the outcome has to have reached the model by the time finish
        // returns.
        transformer->finish(0, c.outcome);
        EXPECT_FALSE(model->isTransforming.get()) << c.name;
        EXPECT_EQ(model->message.get(), c.message) << c.name;
        EXPECT_EQ(model->result.get(), c.result) << c.name;
        // The original's whitespace counts too: 16,000 units and three more are too many to write.
        EXPECT_EQ(model->canAccept(), !c.result.empty() && c.result.size() <= 16000) << c.name;
        // Retry is offered after a good result as well as after a failure.
        EXPECT_TRUE(model->canRetry()) << c.name;
    }
}

TEST_F(SelectionCleanupModelTest, TheResultTakesTheOriginalsSurroundingWhitespace) {
    auto model = transforming("  draft words\n");
    // The transformer receives the selection untrimmed.
    EXPECT_EQ(transformer->runs.at(0)->text, "  draft words\n");
    // The output's own outer newlines are dropped and replaced by the original's: two spaces in
    // front and one newline behind.
    transformer->finish(0, std::string("\nFinal words.\n\n"));
    EXPECT_EQ(model->result.get(), "  Final words.\n");
    // An original of whitespace alone is all leading run.
    EXPECT_EQ(SelectionCleanupModel::preservingWhitespace(" \n ", " x "), " \n x");
}

TEST_F(SelectionCleanupModelTest, AnOutcomeAfterResetOrANewBeginWritesNothing) {
    auto model = transforming("first text");
    model->reset();
    // The run is still open in the transformer after the reset, so its outcome does arrive, and
    // the model has to recognise that it no longer belongs to anything.
    transformer->finish(0, std::string("stale"));
    EXPECT_EQ(model->result.get(), "");
    EXPECT_EQ(model->message.get(), "");
    EXPECT_FALSE(model->captured.get());

    transformer->runs.clear();
    model = transforming("first text");
    editor->next = selectionOf("second text");
    // Unlike choose and cleanUp, a new begin replaces a running transform instead of being
    // ignored.
    model->begin(TextTransform::fixGrammar);
    MainQueue::manual().drain();
    ASSERT_EQ(transformer->runs.size(), 2u);
    transformer->finish(0, std::string("stale"));
    // The outcome of run 0 must not end run 1 either: clearing the flag here would present an
    // unfinished transform as done.
    EXPECT_TRUE(model->isTransforming.get());
    EXPECT_EQ(model->result.get(), "");
    transformer->finish(1, std::string("fresh"));
    EXPECT_EQ(model->result.get(), "fresh");
    EXPECT_EQ(model->original.get(), "second text");
}

TEST_F(SelectionCleanupModelTest, NothingStartsWhileATransformRuns) {
    // The "um" gives the cleanup something to remove, so if cleanUp were not ignored, it would
    // change the state checked below.
    auto model = transforming("um the text");
    model->choose(TextTransform::moreFormal);
    model->cleanUp();
    // Lets a transform that was wrongly queued reach the transformer, where the count would show
    // it.
    MainQueue::manual().drain();
    EXPECT_EQ(transformer->runs.size(), 1u);
    EXPECT_EQ(model->transform.get(), TextTransform::shorter);
    EXPECT_TRUE(model->isTransforming.get());
}

TEST_F(SelectionCleanupModelTest, SwitchingToTheBasicCleanupAndBack) {
    // The original is made of fillers alone. As a first pick for cleanup it would not be captured
    // at all, but here a transform has already captured it.
    auto model = transforming("um, uh");
    transformer->finish(0, std::string("Hmm."));
    model->cleanUp();
    EXPECT_EQ(model->transform.get(), std::nullopt);
    // The capture survives an empty cleanup, which is why choose can start another transform from
    // it below.
    EXPECT_EQ(model->result.get(), "");
    EXPECT_EQ(model->message.get(), SelectionCleanupModel::cleanupLeftNothingMessage);
    // With nothing left and no transform there is nothing to switch from.
    EXPECT_FALSE(model->canCleanUp());
    model->choose(TextTransform::moreCasual);
    MainQueue::manual().drain();
    ASSERT_EQ(transformer->runs.size(), 2u);
    EXPECT_EQ(transformer->runs.at(1)->transform, TextTransform::moreCasual);
    // The reason appears while run 1 is in flight. That run may still finish, and the reason takes
    // effect at the next choose, which shows it as the message and starts nothing.
    transformer->reason = "Gemma couldn\u2019t load: disk full";
    transformer->finish(1, std::string("ok"));
    model->choose(TextTransform::fixGrammar);
    EXPECT_EQ(model->message.get(), "Gemma couldn\u2019t load: disk full");
    EXPECT_EQ(transformer->runs.size(), 2u);
    EXPECT_FALSE(model->canTransform());
}

// The blocks share one editor, so `written` grows across them: one text after the first block, two
// after the second, and still two after the refused accepts of the third.
TEST_F(SelectionCleanupModelTest, AcceptGivesOneMessagePerPathAndARefusalStays) {
    {
        auto model = makeModel();
        model->begin(std::nullopt);
        model->accept();
        EXPECT_TRUE(model->submitted.get());
        EXPECT_EQ(model->message.get(), SelectionCleanupModel::replacedAfterCleanupMessage);
        EXPECT_EQ(editor->written, (std::vector<std::string>{"some text"}));
        EXPECT_EQ(editor->reactivations, 1);
        // A submitted result cannot be accepted twice.
        EXPECT_FALSE(model->canAccept());
    }
    {
        auto model = transforming("some text");
        transformer->finish(0, std::string("Text."));
        model->accept();
        EXPECT_EQ(model->message.get(), SelectionCleanupModel::replacedAfterTransformMessage);
        EXPECT_EQ(editor->written.back(), "Text.");
    }
    {
        // The block before left a finished run at index 0. Clearing it lets 0 and 1 below name
        // this block's two runs.
        transformer->runs.clear();
        auto model = transforming("some text");
        transformer->finish(0, std::string("Text."));
        // Accept reads the selection again and compares it with the captured "some text" before it
        // writes.
        editor->next = selectionOf("some text, then more");  // the user moved on
        const std::string before = model->message.get();
        model->accept();
        EXPECT_FALSE(model->submitted.get());
        EXPECT_TRUE(model->refused.get());
        // The refusal has its own text in refusalMessage, so the message about the preview is left
        // as it was.
        EXPECT_EQ(model->message.get(), before);
        EXPECT_EQ(model->refusalMessage(), "The selection changed, or Gedit refused the replacement.");
        // A retry after the refusal may preview again but never accept.
        editor->next = selectionOf("some text");
        // The selection matches the capture again, so from here on the remembered refusal alone is
        // what blocks accept.
        model->choose(TextTransform::fixGrammar);
        MainQueue::manual().drain();
        transformer->finish(1, std::string("Some text."));
        EXPECT_TRUE(model->refused.get());
        EXPECT_FALSE(model->canAccept());
        model->accept();
        EXPECT_EQ(editor->written.size(), 2u);
    }
    {
        auto model = makeModel();
        model->begin(std::nullopt);
        // Becoming busy after the capture is reported as a message and sets neither submitted nor
        // refused, unlike a changed selection.
        busy = true;
        model->accept();
        EXPECT_EQ(model->message.get(), SelectionCleanupModel::busyMessage);
        EXPECT_FALSE(model->submitted.get());
        EXPECT_FALSE(model->refused.get());
    }
}

}  // namespace
}  // namespace quillbox
