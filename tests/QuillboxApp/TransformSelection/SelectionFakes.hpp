#pragma once

// A selection editor and a transformer that tests script: what the next read
// returns, whether a replacement is taken, and when each transform ends.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

using Kind = SelectionCleanupError::Kind;

inline SelectedText selectionOf(std::string text, std::int32_t pid = 42) {
    const auto units = static_cast<std::int64_t>(text.size());  // ASCII in these tests
    return {pid, AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/12"), {3, units}, std::move(text), 99};
}

// Reads whatever it is told to, and records the replacements it is asked for.
class ScriptedEditor final : public SelectionEditing {
public:
    explicit ScriptedEditor(ManualClock& clock) : clock_(clock) {}

    std::variant<SelectedText, Kind> next = selectionOf("some text");
    Clock::Duration readTakes{};
    bool accepts = true;
    std::vector<std::string> written;
    int reactivations = 0;

    SelectedText readSelection(double) override { return readSelection(); }
    SelectedText readSelection() override {
        clock_.advance(readTakes);
        if (auto* kind = std::get_if<Kind>(&next)) {
            throw *kind == Kind::timedOut ? SelectionCleanupError::timedOut() : SelectionCleanupError::unavailable();
        }
        return std::get<SelectedText>(next);
    }
    bool reactivate(const SelectedText&) override {
        ++reactivations;
        return true;
    }
    bool replace(const SelectedText& selection, std::string_view text) override {
        if (!accepts || !(selection == readSelection())) return false;
        written.emplace_back(text);
        return true;
    }

private:
    ManualClock& clock_;
};

// Each transform waits until the test finishes it with a text or an error.
class ScriptedTransformer final : public SelectionTransforming {
public:
    struct Run {
        TextTransform transform;
        std::string text;
        AsyncEvent done;
        std::variant<std::string, std::exception_ptr> outcome;
    };

    std::optional<std::string> reason;
    std::deque<std::shared_ptr<Run>> runs;
    // Runs the main queue until the finished run has been heard.
    std::function<void()> settle = [] { MainQueue::manual().drain(); };

    std::optional<std::string> unavailableReason() const override { return reason; }
    Task<std::string> transform(TextTransform transform, std::string text) override {
        auto run = std::make_shared<Run>();
        run->transform = transform;
        run->text = text;
        runs.push_back(run);
        return wait(run);
    }

    void finish(std::size_t index, std::variant<std::string, std::exception_ptr> outcome) {
        runs.at(index)->outcome = std::move(outcome);
        runs.at(index)->done.set();
        settle();
    }

    // Ends every run still waiting with a cancellation, so no transform is
    // left suspended (its frame and its run hold each other) when a test ends.
    void cancelUnfinished() {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (!runs.at(i)->done.isSet()) finish(i, std::make_exception_ptr(CancellationError()));
        }
    }

private:
    static Task<std::string> wait(std::shared_ptr<Run> run) {
        co_await run->done.wait();
        if (auto* error = std::get_if<std::exception_ptr>(&run->outcome)) std::rethrow_exception(*error);
        co_return std::get<std::string>(run->outcome);
    }
};

// A model over the editor and the transformer (none: the rule-based cleanup
// only) at the formal style, every application named `appName`.
inline std::shared_ptr<SelectionCleanupModel> scriptedModel(std::shared_ptr<SelectionEditing> editor,
                                                            std::shared_ptr<SelectionTransforming> transformer,
                                                            const Clock& clock,
                                                            std::optional<std::string> appName = std::nullopt) {
    return SelectionCleanupModel::make({
        .editor = std::move(editor),
        .transformer = std::move(transformer),
        .busy = [] { return false; },
        .changed = [] {},
        .styleFor = [](const SelectedText&) { return StyleOptions::formal(); },
        .appName = [appName](std::int32_t) { return appName; },
        .pipeline = std::make_shared<TextPipeline>(nullptr, nullptr, nullptr),
        .clock = &clock,
    });
}

// A model without a transformer.
inline std::shared_ptr<SelectionCleanupModel> plainModel(std::shared_ptr<SelectionEditing> editor, const Clock& clock,
                                                         std::optional<std::string> appName = std::nullopt) {
    return scriptedModel(std::move(editor), nullptr, clock, std::move(appName));
}

}  // namespace quillbox
