#pragma once

// What a cleanup model's host is doing: fetching the files, loading, ready,
// failed, or idle with or without files on the disk.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quillbox {

class CleanerState {
public:
    // The model's files are being fetched; fraction 0 to 1.
    struct Downloading {
        double fraction = 0;
        bool operator==(const Downloading&) const = default;
    };
    // Loaded, warmed up and usable; how long the load itself took.
    struct Ready {
        double loadSeconds = 0;
        bool operator==(const Ready&) const = default;
    };
    // The last load or download failed with this description.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    // The model's files are not on the disk.
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    // Files present, load under way.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // Files present, model not in memory.
    struct Unloaded {
        bool operator==(const Unloaded&) const = default;
    };

    using Value = std::variant<Downloading, Ready, Failed, Absent, Loading, Unloaded>;

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    CleanerState(Case state) : value_(std::move(state)) {}

    static CleanerState downloading(double fraction) { return CleanerState(Downloading{fraction}); }
    static CleanerState ready(double loadSeconds) { return CleanerState(Ready{loadSeconds}); }
    static CleanerState failed(std::string message) { return CleanerState(Failed{std::move(message)}); }
    static CleanerState absent() { return CleanerState(Absent{}); }
    static CleanerState loading() { return CleanerState(Loading{}); }
    static CleanerState unloaded() { return CleanerState(Unloaded{}); }

    const Value& value() const { return value_; }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value_);
    }
    // The payload of a case, or null when the state is another case.
    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value_);
    }

    // The upper-case badge: "DOWNLOADING " with the fraction (clamped to
    // 0...1) as a whole percentage and "%", "UNAVAILABLE" when failed, "NOT
    // DOWNLOADED" when absent, otherwise "READY".
    std::string shortStatus() const;
    // Why a selection transform cannot run now: "<name> is still downloading."
    // / "<name> couldn’t load: <message>" / "AI transforms need the <name>
    // cleanup model. Download it in Settings, then try again."; none while
    // ready, loading or unloaded.
    std::optional<std::string> transformUnavailableMessage(std::string_view modelName) const;

    // Equal by case and payload; fractions and seconds compare exactly.
    bool operator==(const CleanerState&) const = default;

private:
    Value value_;
};

// "downloading 0.5", "ready 1.2", "failed: <message>", "absent", "loading",
// "unloaded": for logs and test output.
std::string describe(const CleanerState& state);

}  // namespace quillbox
