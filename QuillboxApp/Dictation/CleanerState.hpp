#pragma once

// What a cleanup model's host is doing: fetching the files, loading, ready,
// failed, idle with or without files on the disk, or nothing at all because
// this system has no runtime for the model.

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

    // The model cannot run on this system (its runtime is missing): nothing
    // is fetched or loaded, and takes get the rule-based text. The reason is
    // the runtime's, for the log.
    struct Unavailable {
        std::string reason;
        bool operator==(const Unavailable&) const = default;
    };

    using Value = std::variant<Downloading, Ready, Failed, Absent, Loading, Unloaded, Unavailable>;

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    CleanerState(Case state) : value_(std::move(state)) {}

    static CleanerState downloading(double fraction) { return CleanerState(Downloading{fraction}); }
    static CleanerState ready(double loadSeconds) { return CleanerState(Ready{loadSeconds}); }
    static CleanerState failed(std::string message) { return CleanerState(Failed{std::move(message)}); }
    static CleanerState absent() { return CleanerState(Absent{}); }
    static CleanerState loading() { return CleanerState(Loading{}); }
    static CleanerState unloaded() { return CleanerState(Unloaded{}); }
    static CleanerState unavailable(std::string reason) { return CleanerState(Unavailable{std::move(reason)}); }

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
    // DOWNLOADED" when absent, "NOT AVAILABLE ON LINUX" when unavailable,
    // otherwise "READY".
    std::string shortStatus() const;
    // Why a selection transform cannot run now: "<name> is still downloading."
    // / "<name> couldn’t load: <message>" / "AI transforms need the <name>
    // cleanup model. Download it in Settings, then try again." /
    // transformsUnavailable; none while ready, loading or unloaded.
    std::optional<std::string> transformUnavailableMessage(std::string_view modelName) const;

    // Equal by case and payload; fractions and seconds compare exactly.
    bool operator==(const CleanerState&) const = default;

private:
    Value value_;
};

// "downloading 0.5", "ready 1.2", "failed: <message>", "absent", "loading",
// "unloaded", "unavailable: <reason>": for logs and test output.
std::string describe(const CleanerState& state);

// How a model without a runtime here is named, wherever a model's state is shown.
inline constexpr std::string_view unavailableEnd = " is not available on Linux.";
inline constexpr std::string_view unavailableBadge = "NOT AVAILABLE ON LINUX";
// "<name> is not available on Linux."
std::string unavailableSentence(std::string_view modelName);
// Why transforms cannot run where no model runs.
inline constexpr std::string_view transformsUnavailable =
    "AI transforms need a language-model runtime that is not available on Linux.";

}  // namespace quillbox
