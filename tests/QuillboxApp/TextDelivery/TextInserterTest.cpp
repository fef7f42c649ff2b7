#include <gtest/gtest.h>

#include <map>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Outcome = DeliveryResult::Outcome;
using Method = DeliveryResult::Method;

constexpr std::int32_t editorPID = 410;

std::shared_ptr<const FocusedElement> element(const std::string& path) {
    return std::make_shared<FocusedElement>(nullptr, AccessibleElement::object(":1.9", path));
}

// One text field of the target application.
struct Field {
    std::string value;
    bool readable = true;   // answers its value, length and selection
    bool editable = true;   // a paste goes in
};

// The focus as the target application shows it; `beforeSnapshot` scripts
// changes by the number of the snapshot about to be taken (from 1).
class ScriptedFocus final : public FocusReading {
public:
    FocusSnapshot now;
    std::map<std::string, Field> fields;
    PrecedingCharacter before = PrecedingCharacter::unknown();
    std::optional<std::string> after;
    std::function<void(int)> beforeSnapshot;
    int snapshots = 0;

    bool isTrusted() override { return true; }
    // How the processes stand to the accessibility bus; the others never speak it.
    std::map<std::int32_t, BusPresence> presence;
    BusPresence busPresence(std::int32_t pid) override {
        const auto found = presence.find(pid);
        return found != presence.end() ? found->second : BusPresence::never;
    }
    FocusSnapshot snapshot() override {
        ++snapshots;
        if (beforeSnapshot) beforeSnapshot(snapshots);
        return now;
    }
    FocusSnapshot snapshotWithApplicationFallback() override { return snapshot(); }
    FocusedElementRead focusedElement() override { return {now.pid, now.element, now.isSecure}; }
    std::optional<std::string> stringAttribute(const FocusedElement& element, std::string_view name) override {
        const Field* field = find(element);
        if (!field || name != "AXValue") return std::nullopt;
        return field->value;
    }
    std::optional<AccessibleTextRange> selectedTextRange(const FocusedElement& element) override {
        const Field* field = find(element);
        if (!field) return std::nullopt;
        return AccessibleTextRange{static_cast<std::int64_t>(field->value.size()), 0};
    }
    std::optional<std::int64_t> characterCount(const FocusedElement& element) override {
        const Field* field = find(element);
        if (!field) return std::nullopt;
        return static_cast<std::int64_t>(field->value.size());
    }
    PrecedingCharacter characterBeforeCaret(const FocusedElement&) override { return before; }
    std::optional<std::string> characterAfterCaret(const FocusedElement&) override { return after; }
    std::optional<InsertionContext> surroundingText(const FocusedElement& element) override {
        const Field* field = find(element);
        if (!field) return std::nullopt;
        return InsertionContext(field->value, "");
    }

    Field* field() { return now.element ? &fields[now.element->ref().path] : nullptr; }

private:
    const Field* find(const FocusedElement& element) const {
        auto it = fields.find(element.ref().path);
        if (it == fields.end() || !it->second.readable) return nullptr;
        return &it->second;
    }
};

// The chord reaches the focused field, which reads the clipboard 5 ms later
// (when it reads at all) and takes the text when editable.
class FieldPoster final : public PasteEventPosting {
public:
    FieldPoster(ManualScheduler& scheduler, FakePasteboard& pasteboard, ScriptedFocus& focus)
        : scheduler_(scheduler), pasteboard_(pasteboard), focus_(focus) {}

    bool post(std::uint16_t key, std::optional<std::int32_t> pid,
              const std::function<void()>& keysGoingOut) override {
        chords.push_back({key, pid, scheduler_.clock().uptime()});
        if (!accepts) return false;
        if (keysGoingOut) keysGoingOut();
        if (!targetReads) return true;
        Field* field = focus_.field();
        reads_.push_back(scheduler_.schedule(readDelay, [this, field] {
            readsAt.push_back(scheduler_.clock().uptime());
            auto text = pasteboard_.readFromElsewhere();
            if (field && field->editable && text) field->value += *text;
        }));
        return true;
    }

    struct Chord {
        std::uint16_t key;
        std::optional<std::int32_t> pid;
        Clock::SteadyTime at;
    };
    std::vector<Chord> chords;
    std::vector<Clock::SteadyTime> readsAt;
    bool accepts = true;
    bool targetReads = true;
    Clock::Duration readDelay = 5ms;

private:
    ManualScheduler& scheduler_;
    FakePasteboard& pasteboard_;
    ScriptedFocus& focus_;
    std::vector<TimerHandle> reads_;
};

class ScriptedKeys final : public PasteKeyResolving {
public:
    std::optional<std::uint16_t> pasteKeyCode() override { return key; }
    std::optional<std::uint16_t> key = 55;
};

const PasteboardSnapshot userClipboard{{{{pasteboardPlainTextType, "user text"}}}};

template <class T>
Task<void> storeInto(Task<T> task, std::shared_ptr<std::optional<T>> slot) {
    *slot = co_await std::move(task);
}

Task<bool> closeInserter(std::shared_ptr<TextInserter> inserter) {
    co_await inserter->close();
    co_return true;
}

struct InserterRig {
    ScriptedFocus focus;
    FakePasteboard pasteboard;
    ManualScheduler scheduler;
    ManualExecutor main;
    FieldPoster poster{scheduler, pasteboard, focus};
    ScriptedKeys keys;
    std::optional<std::uint64_t> input = 5;
    bool secureInput = false;
    std::function<bool()> modifiersHeld = [] { return false; };
    std::shared_ptr<PasteboardSession> session =
        std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main);
    std::shared_ptr<TextInserter> inserter;
    std::vector<PasteVerification> verified;
    std::vector<PasteBoundaryDiagnostic> boundaries;

    explicit InserterRig(std::optional<std::int32_t> restrictedTo = std::nullopt) {
        pasteboard.copyFromElsewhere(userClipboard);
        focus.now = editor("/field/1");
        inserter = std::make_shared<TextInserter>(TextInserter::Parts{
            focus, session, keys, scheduler, main, [this] { return input; }, [this] { return secureInput; },
            restrictedTo, [this] { return modifiersHeld(); }});
        inserter->onVerified = [this](const PasteVerification& v) { verified.push_back(v); };
        inserter->observeBoundary = [this](const PasteBoundaryDiagnostic& d) { boundaries.push_back(d); };
    }
    // A read-back or a clipboard restore still asleep on the manual clock
    // would outlive the rig: time moves on until none is left.
    ~InserterRig() {
        main.drain();
        for (int i = 0; i < 100000 && scheduler.pendingTimers() > 0; ++i) {
            scheduler.advance(10ms);
            main.drain();
        }
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }

    static FocusSnapshot editor(const std::string& path, std::string bundleID = "org.example.editor") {
        FocusSnapshot snapshot;
        snapshot.pid = editorPID;
        snapshot.bundleID = std::move(bundleID);
        snapshot.windowTitle = "notes.txt";
        snapshot.role = "AXTextArea";
        snapshot.element = element(path);
        return snapshot;
    }

    template <class T>
    std::shared_ptr<std::optional<T>> start(Task<T> task) {
        auto slot = std::make_shared<std::optional<T>>();
        spawn(main, storeInto(std::move(task), slot));
        main.drain();
        return slot;
    }
    std::shared_ptr<std::optional<DeliveryResult>> startDelivery(std::string text,
                                                                   std::optional<FocusSnapshot> startFocus = {}) {
        return start(inserter->deliver(std::move(text), std::move(startFocus)));
    }
    // Moves time on in small steps, so that every wake-up runs before the next timer.
    void run(Clock::Duration length) {
        for (Clock::Duration passed{0}; passed < length; passed += 1ms) {
            scheduler.advance(1ms);
            main.drain();
        }
    }
    DeliveryResult deliver(std::string text, std::optional<FocusSnapshot> startFocus = {}) {
        auto slot = startDelivery(std::move(text), std::move(startFocus));
        for (int ms = 0; !*slot && ms < 20000; ++ms) run(1ms);
        if (!*slot) throw std::runtime_error("the delivery never ended");
        return **slot;
    }
    bool userItemsBack() const { return pasteboard.contents() == userClipboard; }
    std::optional<std::string> board() const {
        const auto items = pasteboard.contents().items;
        if (items.empty() || items[0].empty()) return std::nullopt;
        return items[0][0].data;
    }
};

// The parts of a result a row fixes.
struct Row {
    Method method;
    Outcome outcome;
    bool focusMoved;
    bool hasTarget;
    std::string finalText;
    bool verification;
};

void expectRow(const DeliveryResult& result, const Row& row, const std::string& name) {
    EXPECT_EQ(result.method, row.method) << name;
    EXPECT_EQ(result.outcome, row.outcome) << name << ": " << result.outcome.message;
    EXPECT_EQ(result.focusMoved, row.focusMoved) << name;
    EXPECT_EQ(result.target.has_value(), row.hasTarget) << name;
    EXPECT_EQ(result.finalText, row.finalText) << name;
    EXPECT_EQ(result.verificationID.has_value(), row.verification) << name;
    EXPECT_FALSE(result.pasteReceiptMs) << name;
}

enum class Board { untouched, text, spaced };

TEST(TextInserter, EachKindOfFocusEndsInItsRow) {
    struct Case {
        const char* name;
        std::function<void(InserterRig&)> setup;
        std::string text;
        Row row;
        Board board;
        bool lastText;
    };
    const Row pasted{Method::paste, Outcome::unknown(), false, true, " hello", true};
    const std::string longText(1100, 'a');
    const std::vector<Case> cases = {
        {"A: empty text", [](InserterRig&) {}, "", {Method::none, Outcome::unknown(), false, false, "", false},
         Board::untouched, false},
        {"B: a password field", [](InserterRig& r) { r.focus.now.isSecure = true; }, "hello",
         {Method::none, Outcome::secureDiscard(), false, true, "", false}, Board::untouched, false},
        {"B: secure input without an element",
         [](InserterRig& r) {
             r.secureInput = true;
             r.focus.now.element.reset();
         },
         "hello", {Method::none, Outcome::secureDiscard(), false, true, "", false}, Board::untouched, false},
        {"R: secure input with a readable field", [](InserterRig& r) { r.secureInput = true; }, "hello", pasted,
         Board::untouched, true},
        {"J: nothing frontmost", [](InserterRig& r) { r.focus.now = FocusSnapshot{}; }, "hello",
         {Method::clipboardOnly, Outcome::unknown(), false, true, "hello", false}, Board::text, true},
        {"K: a button", [](InserterRig& r) { r.focus.now.role = "AXButton"; }, "hello",
         {Method::clipboardOnly, Outcome::unknown(), false, true, "hello", false}, Board::text, true},
        {"K: static text that cannot be set",
         [](InserterRig& r) {
             r.focus.now.role = "AXStaticText";
             r.focus.now.isTextSettable = false;
         },
         "hello", {Method::clipboardOnly, Outcome::unknown(), false, true, "hello", false}, Board::text, true},
        {"R: static text with an unknown settable flag", [](InserterRig& r) { r.focus.now.role = "AXStaticText"; },
         "hello", pasted, Board::untouched, true},
        {"L: secure before the chord",
         [](InserterRig& r) { r.focus.beforeSnapshot = [&r](int n) { r.focus.now.isSecure = n >= 2; }; }, "hello",
         {Method::none, Outcome::secureDiscard(), false, true, "", false}, Board::untouched, false},
        {"M: focus changed before the chord",
         [](InserterRig& r) {
             r.focus.beforeSnapshot = [&r](int n) {
                 if (n == 2) r.focus.now.element = element("/field/2");
             };
         },
         "hello", {Method::none, Outcome::failed("Focus changed before paste"), true, true, "hello", false},
         Board::untouched, true},
        {"N: no paste key", [](InserterRig& r) { r.keys.key.reset(); }, "hello",
         {Method::clipboardOnly, Outcome::failed("no paste key in this keyboard layout"), false, true, " hello", false},
         Board::spaced, true},
        {"O: splitting without an input count",
         [](InserterRig& r) {
             r.inserter->chunkedPaste = [](const auto&) { return true; };
             r.input.reset();
         },
         longText, {Method::clipboardOnly, Outcome::failed("Long paste cannot be split safely"), false, true,
                    " " + longText, false},
         Board::spaced, true},
        {"Q: the chord cannot be posted", [](InserterRig& r) { r.poster.accepts = false; }, "hello",
         {Method::clipboardOnly, Outcome::failed("paste event could not be posted"), false, true, " hello", false},
         Board::spaced, true},
        {"R: pasted", [](InserterRig&) {}, "hello", pasted, Board::untouched, true},
        {"an application the accessibility bus lost",
         [](InserterRig& r) {
             r.focus.now.element.reset();
             r.focus.now.role.reset();
             r.focus.presence[editorPID] = BusPresence::lost;
         },
         "hello", {Method::none, Outcome::unreadableField(), false, true, "hello", false}, Board::untouched, true},
        {"a clipboard that cannot be saved whole",
         [](InserterRig& r) { r.pasteboard.refuseSnapshots("the clipboard holds more than 64 MiB"); }, "hello",
         {Method::none, Outcome::failed("the clipboard could not be saved whole"), false, true, "hello", false},
         Board::untouched, true},
        {"the same for a split paste",
         [](InserterRig& r) {
             r.inserter->chunkedPaste = [](const auto&) { return true; };
             r.pasteboard.refuseSnapshots("the clipboard holds more than 64 MiB");
         },
         longText, {Method::none, Outcome::failed("the clipboard could not be saved whole"), false, true, longText,
                    false},
         Board::untouched, true},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        rig.focus.field()->value = "Dear Sam,";
        rig.focus.before = PrecedingCharacter::of(",");
        c.setup(rig);
        const DeliveryResult result = rig.deliver(c.text);
        expectRow(result, c.row, c.name);
        EXPECT_EQ(rig.inserter->lastText.has_value(), c.lastText) << c.name;
        const bool pastes = c.row.method == Method::paste;
        // Only the pasting rows send a chord (row Q tries one that fails).
        EXPECT_EQ(rig.poster.chords.size(), pastes || !rig.poster.accepts ? 1u : 0u) << c.name;
        if (c.board == Board::untouched) {
            rig.run(300ms);
            EXPECT_TRUE(rig.userItemsBack()) << c.name;
        } else {
            EXPECT_EQ(rig.board(), c.board == Board::text ? c.text : c.row.finalText) << c.name;
            rig.run(9s);  // left there to stay
            EXPECT_EQ(rig.board(), c.board == Board::text ? c.text : c.row.finalText) << c.name;
        }
    }
}

// Dictated in front of existing text, the words do not run into it.
TEST(TextInserter, TheTextAfterTheCaretGetsASpaceWhereWordsWouldJoin) {
    struct Case {
        std::optional<std::string> after;
        std::string bundleID;
        const char* pasted;
    };
    const Case cases[] = {
        {"S", "org.example.editor", " young man "},
        {":", "org.example.editor", " young man"},
        {" ", "org.example.editor", " young man"},
        {std::nullopt, "org.example.editor", " young man"},
        // A field whose read-back is not trusted is not asked.
        {"S", "com.apple.Terminal", " young man"},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        rig.focus.now = InserterRig::editor("/field/1", c.bundleID);
        rig.focus.field()->value = "Dear Sam,";
        rig.focus.before = PrecedingCharacter::of(",");
        rig.focus.after = c.after;
        EXPECT_EQ(rig.deliver("young man").finalText, c.pasted) << c.after.value_or("none") << " " << c.bundleID;
    }
}

TEST(TextInserter, AnEmptyTextTakesNoSnapshot) {
    InserterRig rig;
    rig.deliver("");
    EXPECT_EQ(rig.focus.snapshots, 0);
}

TEST(TextInserter, ASecureFieldDiscardsEvenWhileClosingOrBusy) {
    InserterRig rig;
    rig.poster.targetReads = false;
    ASSERT_EQ(rig.deliver("first").method, Method::paste);  // its restore stays pending
    auto second = rig.startDelivery("second");              // waits for the restore
    ASSERT_FALSE(*second);
    rig.focus.now.isSecure = true;
    EXPECT_EQ(rig.deliver("secret").outcome, Outcome::secureDiscard());
    rig.focus.now.isSecure = false;
    EXPECT_EQ(rig.deliver("third").outcome, Outcome::failed("Another paste is still in progress"));

    auto closed = rig.start(closeInserter(rig.inserter));
    rig.focus.now.isSecure = true;
    const DeliveryResult secret = rig.deliver("secret");
    EXPECT_EQ(secret.outcome, Outcome::secureDiscard());
    EXPECT_EQ(secret.finalText, "");
    rig.focus.now.isSecure = false;
    EXPECT_EQ(rig.deliver("late").outcome, Outcome::failed("Quillbox is quitting"));
    rig.run(9s);
    EXPECT_TRUE(closed->has_value());
    EXPECT_TRUE(rig.userItemsBack());
    EXPECT_TRUE(second->has_value());
}

// A window that just appeared: its application is on the accessibility bus
// but its focused field cannot be read yet. The paste waits for the field
// and refuses a secure one; an application off the bus is not waited for.
TEST(TextInserter, APasteWaitsForTheFieldOfAnApplicationOnTheBus) {
    struct Case {
        const char* name;
        bool onBus;
        std::optional<Clock::Duration> fieldAfter;  // none: never readable
        bool secure;
        Outcome outcome;
        Clock::Duration chordAfter;  // at least
        Clock::Duration chordBefore;
    };
    const std::vector<Case> cases = {
        {"a password field", true, 300ms, true, Outcome::secureDiscard(), 0ms, 0ms},
        {"a text field", true, 300ms, false, Outcome::unknown(), 300ms, 400ms},
        {"a field never readable", true, std::nullopt, false, Outcome::unknown(), 2000ms, 2100ms},
        {"off the bus", false, 300ms, true, Outcome::unknown(), 0ms, 50ms},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        const Clock::SteadyTime start = rig.scheduler.clock().uptime();
        rig.focus.now.element.reset();
        rig.focus.now.role.reset();
        if (c.onBus) rig.focus.presence[editorPID] = BusPresence::current;
        rig.focus.beforeSnapshot = [&](int) {
            if (!c.fieldAfter || rig.focus.now.element || rig.scheduler.clock().uptime() - start < *c.fieldAfter)
                return;
            rig.focus.now = InserterRig::editor("/field/password");
            rig.focus.now.isSecure = c.secure;
        };
        const DeliveryResult result = rig.deliver("hello");
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        if (c.outcome == Outcome::secureDiscard()) {
            EXPECT_TRUE(rig.poster.chords.empty()) << c.name;
            EXPECT_EQ(result.finalText, "") << c.name;
            EXPECT_FALSE(rig.inserter->lastText) << c.name;
            continue;
        }
        ASSERT_EQ(rig.poster.chords.size(), 1u) << c.name;
        EXPECT_GE(rig.poster.chords[0].at - start, c.chordAfter) << c.name;
        EXPECT_LT(rig.poster.chords[0].at - start, c.chordBefore) << c.name;
    }
}

// Paste Last Take comes on the press of its shortcut: while the user holds
// its modifiers no chord goes out and the user's clipboard stays as it is;
// the focus is read again once they are up.
TEST(TextInserter, APasteWaitsForTheModifiersToBeReleased) {
    struct Case {
        const char* name;
        std::optional<Clock::Duration> releasedAfter;  // none: held for good
        std::function<void(InserterRig&)> duringWait;
        Outcome outcome;
        Clock::Duration chordAfter;  // at least; none expected without a paste
        Clock::Duration chordBefore;
    };
    const std::vector<Case> cases = {
        {"not held", 0ms, {}, Outcome::unknown(), 0ms, 10ms},
        {"held a second", 1000ms, {}, Outcome::unknown(), 1000ms, 1100ms},
        {"held for good", std::nullopt, {}, Outcome::unknown(), 10000ms, 10100ms},
        {"a password field meanwhile", 1000ms, [](InserterRig& rig) { rig.focus.now.isSecure = true; },
         Outcome::secureDiscard(), 0ms, 0ms},
        {"another window meanwhile", 1000ms, [](InserterRig& rig) { rig.focus.now = InserterRig::editor("/other"); },
         Outcome::failed("Focus changed before paste"), 0ms, 0ms},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        const Clock::SteadyTime start = rig.scheduler.clock().uptime();
        auto held = [&] { return !c.releasedAfter || rig.scheduler.clock().uptime() - start < *c.releasedAfter; };
        rig.modifiersHeld = held;
        auto slot = rig.startDelivery("hello");
        if (c.releasedAfter != Clock::Duration(0)) {
            rig.run(500ms);
            EXPECT_TRUE(rig.userItemsBack()) << c.name << ": the clipboard is the user's while the keys are down";
            EXPECT_TRUE(rig.poster.chords.empty()) << c.name;
            if (c.duringWait) c.duringWait(rig);
        }
        for (int ms = 0; !*slot && ms < 20000; ++ms) rig.run(1ms);
        ASSERT_TRUE(*slot) << c.name;
        const DeliveryResult& result = **slot;
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.outcome.message;
        if (result.method != Method::paste) {
            EXPECT_TRUE(rig.poster.chords.empty()) << c.name;
            EXPECT_TRUE(rig.userItemsBack()) << c.name;
            continue;
        }
        ASSERT_EQ(rig.poster.chords.size(), 1u) << c.name;
        EXPECT_GE(rig.poster.chords[0].at - start, c.chordAfter) << c.name;
        EXPECT_LT(rig.poster.chords[0].at - start, c.chordBefore) << c.name;
        rig.run(50ms);
        EXPECT_EQ(rig.focus.fields["/field/1"].value, "hello") << c.name;
    }
}

TEST(TextInserter, ASecondDeliveryWaitsForTheFirstPastesRestore) {
    InserterRig rig;
    ASSERT_EQ(rig.deliver("first").method, Method::paste);
    auto second = rig.startDelivery("second");
    rig.run(100ms);
    ASSERT_FALSE(*second);  // the first paste was read and its reads have not paused yet
    rig.run(300ms);
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->method, Method::paste);
    EXPECT_EQ((*second)->finalText, " second");
    ASSERT_EQ(rig.poster.chords.size(), 2u);
    EXPECT_EQ(rig.focus.field()->value, "first second");
    rig.run(300ms);
    EXPECT_TRUE(rig.userItemsBack());
}

TEST(TextInserter, ASecondDeliveryAfterAnUnreadPasteIsRefusedUnwritten) {
    InserterRig rig;
    rig.poster.targetReads = false;
    ASSERT_EQ(rig.deliver("first").method, Method::paste);
    const DeliveryResult second = rig.deliver("second");
    expectRow(second,
              {Method::none,
               Outcome::failed("The previous paste has not settled. Copy this result after the app responds."), false,
               true, "second", false},
              "I");
    EXPECT_EQ(rig.poster.chords.size(), 1u);
    EXPECT_EQ(rig.inserter->lastText, "second");
    EXPECT_TRUE(rig.userItemsBack());  // the first paste's restore, never the second text
}

TEST(TextInserter, ACancelledDeliveryStopsWaitingAndWritesNothing) {
    InserterRig rig;
    rig.poster.targetReads = false;
    ASSERT_EQ(rig.deliver("first").method, Method::paste);
    auto slot = std::make_shared<std::optional<DeliveryResult>>();
    TaskHandle handle = spawn(rig.main, storeInto(rig.inserter->deliver("second", std::nullopt), slot));
    rig.run(100ms);
    ASSERT_FALSE(*slot);
    handle.requestStop();
    rig.run(20ms);
    ASSERT_TRUE(*slot);
    expectRow(**slot, {Method::none, Outcome::failed("Paste canceled"), false, true, "second", false}, "F");
    EXPECT_EQ(rig.inserter->lastText, "second");
    EXPECT_EQ(rig.poster.chords.size(), 1u);
    // The cancelled delivery let go: the next one is admitted (and waits in turn).
    EXPECT_EQ(rig.deliver("third").outcome,
              Outcome::failed("The previous paste has not settled. Copy this result after the app responds."));
}

TEST(TextInserter, AFocusChangeDuringTheRestoreWaitEndsTheDelivery) {
    struct Case {
        const char* name;
        std::function<void(InserterRig&)> change;
        Row row;
        bool lastText;
    };
    const Case cases[] = {
        {"H: another field", [](InserterRig& r) { r.focus.now.element = element("/field/2"); },
         {Method::none, Outcome::failed("Focus changed before paste"), true, true, "second", false}, true},
        {"G: the field became a password field", [](InserterRig& r) { r.focus.now.isSecure = true; },
         {Method::none, Outcome::secureDiscard(), false, true, "", false}, false},
        {"G: another field, a password field",
         [](InserterRig& r) {
             r.focus.now.element = element("/field/2");
             r.focus.now.isSecure = true;
         },
         {Method::none, Outcome::secureDiscard(), true, true, "", false}, false},
        {"G: secure input on and no element",
         [](InserterRig& r) {
             r.secureInput = true;
             r.focus.now.element.reset();
         },
         {Method::none, Outcome::secureDiscard(), false, true, "", false}, false},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        ASSERT_EQ(rig.deliver("first").method, Method::paste);
        rig.inserter->lastText.reset();
        auto waiting = rig.startDelivery("second");
        rig.run(100ms);
        ASSERT_FALSE(*waiting) << c.name;  // still waiting for the first paste's restore
        c.change(rig);
        rig.run(300ms);
        ASSERT_TRUE(*waiting) << c.name;
        expectRow(**waiting, c.row, c.name);
        if (c.row.outcome == Outcome::secureDiscard()) {
            EXPECT_TRUE((*waiting)->target->isSecure) << c.name;
        }
        EXPECT_EQ(rig.inserter->lastText.has_value(), c.lastText) << c.name;
        EXPECT_EQ(rig.boundaries.size(), 1u) << c.name;  // ended before the paste was prepared
        EXPECT_EQ(rig.poster.chords.size(), 1u) << c.name;
        EXPECT_TRUE(rig.userItemsBack()) << c.name;  // the first paste's restore, nothing written since
    }
}

TEST(TextInserter, CloseWaitsForTheDeliveryThenGivesTheClipboardBack) {
    InserterRig rig;
    rig.poster.targetReads = false;
    ASSERT_EQ(rig.deliver("first").method, Method::paste);
    auto second = rig.startDelivery("second");
    rig.run(100ms);
    auto closed = rig.start(closeInserter(rig.inserter));
    auto closedAgain = rig.start(closeInserter(rig.inserter));
    rig.run(50ms);
    ASSERT_TRUE(*second);  // the wait stopped with the close
    EXPECT_EQ((*second)->method, Method::none);
    rig.run(8s);
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(*closedAgain);
    EXPECT_TRUE(rig.userItemsBack());
    EXPECT_EQ(rig.pasteboard.handOvers(), 1);
    EXPECT_EQ(rig.poster.chords.size(), 1u);
}

TEST(TextInserter, SplitsOnlyPastesLongerThanTheLimit) {
    for (const std::size_t bytes : {std::size_t(1024), std::size_t(1025)}) {
        InserterRig rig;
        rig.inserter->chunkedPaste = [](const auto&) { return true; };
        const DeliveryResult result = rig.deliver(std::string(bytes, 'x'));
        EXPECT_EQ(result.method, Method::paste) << bytes;
        EXPECT_EQ(result.outcome, Outcome::unknown()) << bytes;
        EXPECT_EQ(rig.poster.chords.size(), bytes == 1024 ? 1u : 2u) << bytes;
        rig.run(10ms);
        EXPECT_EQ(rig.focus.field()->value, std::string(bytes, 'x'));
    }
}

TEST(TextInserter, ThePreferencesNameTheTerminalsThatTakeLongPastesInPieces) {
    InMemoryPreferences defaults;
    for (const bool on : {false, true}) {
        PasteSettings::setChunkedPaste(on, "com.github.wez.wezterm", defaults);
        InserterRig rig;
        rig.inserter->chunkedPaste = TextInserter::chunkedPasteFrom(defaults);
        rig.focus.now.bundleID = "com.github.wez.wezterm";
        EXPECT_EQ(rig.deliver(std::string(1100, 'x')).method, Method::paste) << on;
        EXPECT_EQ(rig.poster.chords.size(), on ? 2u : 1u) << on;
    }
}

TEST(TextInserter, PiecesGoInOneAfterAnotherOnlyOnceEachWasRead) {
    InserterRig rig;
    rig.inserter->chunkedPaste = [](const auto&) { return true; };
    const std::string text(2500, 'z');
    const DeliveryResult result = rig.deliver(text);
    EXPECT_EQ(result.method, Method::paste);
    ASSERT_EQ(rig.poster.chords.size(), 3u);
    ASSERT_EQ(rig.poster.readsAt.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(rig.poster.chords[i].at - rig.poster.readsAt[i - 1], 200ms);
    EXPECT_EQ(rig.focus.field()->value, text);
    EXPECT_FALSE(rig.userItemsBack());
    rig.run(250ms);
    EXPECT_TRUE(rig.userItemsBack());
}

TEST(TextInserter, ASplitPasteStopsWhenAnythingChanges) {
    struct Case {
        const char* name;
        std::function<void(InserterRig&)> change;
    };
    const Case cases[] = {
        {"a key press", [](InserterRig& r) { r.input = *r.input + 1; }},
        {"a window title change", [](InserterRig& r) { r.focus.now.windowTitle = "other tab"; }},
        {"secure input", [](InserterRig& r) { r.secureInput = true; }},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        rig.inserter->chunkedPaste = [](const auto&) { return true; };
        auto result = rig.startDelivery(std::string(2500, 'z'));
        rig.run(10ms);  // the first piece was read
        ASSERT_EQ(rig.poster.chords.size(), 1u) << c.name;
        c.change(rig);
        rig.run(1s);
        ASSERT_TRUE(*result) << c.name;
        EXPECT_EQ((*result)->method, Method::paste) << c.name;
        EXPECT_EQ((*result)->outcome, Outcome::partialPaste()) << c.name;
        EXPECT_EQ(rig.poster.chords.size(), 1u) << c.name;
        EXPECT_FALSE((*result)->verificationID) << c.name;
    }
}

TEST(TextInserter, APieceNeverReadStopsTheSeriesAndTheClipboardComesBackLater) {
    InserterRig rig;
    rig.inserter->chunkedPaste = [](const auto&) { return true; };
    rig.poster.targetReads = false;
    auto result = rig.startDelivery(std::string(2500, 'z'));
    rig.run(900ms);
    EXPECT_FALSE(*result);
    rig.run(200ms);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->outcome, Outcome::partialPaste());
    EXPECT_EQ(rig.poster.chords.size(), 1u);
    EXPECT_FALSE(rig.userItemsBack());
    rig.run(8s);  // the hold has ended: the unread paste's 8 s restore
    EXPECT_TRUE(rig.userItemsBack());
}

TEST(TextInserter, TheReadBackReportsWhatTheFieldShows) {
    struct Case {
        const char* name;
        std::function<void(InserterRig&)> setup;
        PasteVerdict verdict;
        Clock::Duration reportedBy;
    };
    const Case cases[] = {
        {"an editable field", [](InserterRig&) {}, PasteVerdict::confirmed, 150ms},
        {"a read-only view", [](InserterRig& r) { r.focus.field()->editable = false; }, PasteVerdict::notLanded, 1s},
        {"the focus moved to another field",
         [](InserterRig& r) {
             r.focus.field()->editable = false;
             r.poster.readDelay = 5ms;
             r.focus.beforeSnapshot = [&r](int n) {
                 if (n >= 3) r.focus.now.element = element("/field/2");
             };
         },
         PasteVerdict::unknown, 1s},
        {"a terminal without a baseline",
         [](InserterRig& r) { r.focus.now.bundleID = "com.apple.Terminal"; }, PasteVerdict::unknown, 1s},
    };
    for (const Case& c : cases) {
        InserterRig rig;
        rig.focus.field()->value = "Dear Sam,";
        c.setup(rig);
        const DeliveryResult result = rig.deliver("hello");
        ASSERT_TRUE(result.verificationID) << c.name;
        rig.run(c.reportedBy - 1ms);
        EXPECT_TRUE(rig.verified.empty()) << c.name;
        rig.run(1ms);
        ASSERT_EQ(rig.verified.size(), 1u) << c.name;
        EXPECT_EQ(rig.verified[0].id, *result.verificationID) << c.name;
        EXPECT_EQ(rig.verified[0].verdict, c.verdict) << c.name;
        EXPECT_EQ(rig.verified[0].receiptMs, 5) << c.name;
        rig.run(2s);
        EXPECT_EQ(rig.verified.size(), 1u) << c.name;
    }
}

TEST(TextInserter, ANewerDeliverySilencesTheOldReadBack) {
    InserterRig rig;
    rig.focus.field()->editable = false;
    const DeliveryResult first = rig.deliver("one");
    rig.run(300ms);
    rig.focus.field()->editable = true;
    const DeliveryResult second = rig.deliver("two");
    rig.run(2s);
    ASSERT_EQ(rig.verified.size(), 1u);
    EXPECT_EQ(rig.verified[0].id, *second.verificationID);
    EXPECT_NE(*first.verificationID, *second.verificationID);

    rig.deliver("three");
    rig.inserter->cancelVerification();
    rig.run(2s);
    EXPECT_EQ(rig.verified.size(), 1u);
}

TEST(TextInserter, AfterItsOwnPasteTheInserterSpacesTheNextOne) {
    InserterRig rig;
    rig.focus.now.bundleID = "com.apple.Terminal";  // its field text cannot be trusted
    rig.focus.before = PrecedingCharacter::of("x");
    EXPECT_EQ(rig.deliver("It rained.").finalText, " It rained.");
    rig.run(2s);
    EXPECT_EQ(rig.deliver("Then").finalText, " Then");
    EXPECT_EQ(rig.boundaries.back().text(),
              "source=continuation preceding=punctuation continuation=available separator=space frontmostPID=410 "
              "focusedOwnerPID=unknown");
    rig.run(2s);
    rig.input = *rig.input + 1;  // the user typed
    rig.focus.before = PrecedingCharacter::unknown();
    EXPECT_EQ(rig.deliver("again").finalText, "again");
    EXPECT_EQ(rig.boundaries.back().continuation, "input-changed");
    EXPECT_EQ(rig.boundaries.back().source, "unknown");
}

TEST(TextInserter, ARestrictedInserterPastesOnlyIntoItsProcess) {
    InserterRig rig(editorPID + 1);
    LogCapture log;
    expectRow(rig.deliver("hello"), {Method::none, Outcome::failed("self-test focus moved"), true, false, "", false},
              "E");
    EXPECT_TRUE(log.contains("app", "self-test focus moved; no paste or clipboard write"));
    EXPECT_TRUE(rig.poster.chords.empty());
    EXPECT_FALSE(rig.inserter->lastText);
}

TEST(TextInserter, PasteAndCopyTheLastText) {
    InserterRig rig;
    auto none = rig.start(rig.inserter->pasteLast());
    ASSERT_TRUE(*none);
    EXPECT_FALSE(**none);
    EXPECT_FALSE(rig.inserter->copyLast());

    rig.inserter->lastText = "from history";
    auto again = rig.start(rig.inserter->pasteLast());
    rig.run(20ms);
    ASSERT_TRUE(*again && **again);
    EXPECT_EQ((***again).method, Method::paste);
    EXPECT_FALSE((***again).focusMoved);
    EXPECT_EQ(rig.focus.field()->value, "from history");
    rig.run(1s);
    EXPECT_TRUE(rig.inserter->copyLast());
    EXPECT_EQ(rig.board(), "from history");
    rig.run(9s);
    EXPECT_EQ(rig.board(), "from history");
}

// Paste Last Take, from its shortcut, its menu item or its URL, is a
// delivery too: the application the bus lost gets nothing, and once its
// window is read again the text goes in.
TEST(TextInserter, PasteLastTakeGivesNothingToAnApplicationTheBusLost) {
    InserterRig rig;
    rig.inserter->lastText = "from history";
    const FocusSnapshot readable = rig.focus.now;
    rig.focus.now.element.reset();
    rig.focus.presence[editorPID] = BusPresence::lost;
    auto refused = rig.start(rig.inserter->pasteLast());
    rig.run(20ms);
    ASSERT_TRUE(*refused && **refused);
    EXPECT_EQ((***refused).outcome, Outcome::unreadableField());
    EXPECT_TRUE(rig.poster.chords.empty());
    EXPECT_EQ(rig.inserter->lastText, "from history");

    rig.focus.now = readable;
    auto pasted = rig.start(rig.inserter->pasteLast());
    rig.run(20ms);
    ASSERT_TRUE(*pasted && **pasted);
    EXPECT_EQ((***pasted).method, Method::paste);
    EXPECT_EQ(rig.focus.field()->value, "from history");
}

TEST(TextInserter, FocusMovedComparesWithTheStartOfRecording) {
    InserterRig rig;
    FocusSnapshot start = InserterRig::editor("/field/1");
    start.pid = 77;
    EXPECT_TRUE(rig.deliver("hi", start).focusMoved);
    rig.run(1s);
    EXPECT_FALSE(rig.deliver("hi", InserterRig::editor("/field/1")).focusMoved);
}

TEST(TextInserter, TheTextAroundTheCaretOnlyOfAnOpenField) {
    InserterRig rig;
    rig.focus.field()->value = "Dear Sam,";
    ASSERT_TRUE(rig.inserter->insertionContext());
    EXPECT_EQ(rig.inserter->insertionContext()->before, "Dear Sam,");
    rig.secureInput = true;
    EXPECT_FALSE(rig.inserter->insertionContext());
    rig.secureInput = false;
    rig.focus.now.isSecure = true;
    EXPECT_FALSE(rig.inserter->insertionContext());
    rig.focus.now.isSecure = false;
    rig.focus.now.element.reset();
    EXPECT_FALSE(rig.inserter->insertionContext());
}

}  // namespace
}  // namespace quillbox
