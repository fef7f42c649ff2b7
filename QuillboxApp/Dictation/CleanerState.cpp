/*
 * Turns a model state into the texts shown to the user or written to logs. Each function visits
 * the state's variant with a set of lambdas, one per case, and reads the payload only in the case
 * that owns it. The badge and the transform message end in a catch-all lambda, while the log text
 * names every case. Nothing here changes a state or keeps one.
 */
#include "QuillboxApp/Dictation/CleanerState.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quillbox {

namespace {

// Inherits the call operators of all its lambdas, so std::visit picks one by overload resolution.
// A lambda taking the exact case wins over a generic const auto& one, whatever their order in the
// list.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string unavailableSentence(std::string_view modelName) {
    return std::string(modelName) + std::string(unavailableEnd);
}

std::string CleanerState::shortStatus() const {
    return std::visit(Overloaded{
                          [](const Downloading& d) {
                              // NaN counts as nothing fetched yet.
                              double fraction = std::isnan(d.fraction) ? 0.0 : std::clamp(d.fraction, 0.0, 1.0);
                              // The cast cuts off the decimals, so 0.996 gives 99 and 100 appears
                              // only at a full 1.0. NaN has to be replaced earlier, because clamp
                              // lets it through and converting it to int is undefined.
                              return fmt::format("DOWNLOADING {}%", static_cast<int>(fraction * 100));
                          },
                          [](const Failed&) { return std::string("UNAVAILABLE"); },
                          [](const Absent&) { return std::string("NOT DOWNLOADED"); },
                          [](const Unavailable&) { return std::string(unavailableBadge); },
                          [](const auto&) { return std::string("READY"); },
                      },
                      value_);
}

// An empty result means a transform may go ahead: loading and unloaded fall to the catch-all with
// ready, since the caller can still wait for the model.
std::optional<std::string> CleanerState::transformUnavailableMessage(std::string_view modelName) const {
    return std::visit(Overloaded{
                          [&](const Downloading&) -> std::optional<std::string> {
                              return fmt::format("{} is still downloading.", modelName);
                          },
                          [&](const Failed& f) -> std::optional<std::string> {
                              return fmt::format("{} couldn\u2019t load: {}", modelName, f.message);
                          },
                          [&](const Absent&) -> std::optional<std::string> {
                              return fmt::format(
                                  "AI transforms need the {} cleanup model. Download it in Settings, then try again.",
                                  modelName);
                          },
                          // No model runs here, whichever is set up for
                          // transforms: the sentence names none.
                          [](const Unavailable&) -> std::optional<std::string> {
                              return std::string(transformsUnavailable);
                          },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      value_);
}

// With no catch-all, a new case in the variant stops compiling here until it gets a text. The
// fraction is printed as stored, neither clamped nor turned into a percentage.
std::string describe(const CleanerState& state) {
    return std::visit(Overloaded{
                          [](const CleanerState::Downloading& d) { return fmt::format("downloading {}", d.fraction); },
                          [](const CleanerState::Ready& r) { return fmt::format("ready {}", r.loadSeconds); },
                          [](const CleanerState::Failed& f) { return fmt::format("failed: {}", f.message); },
                          [](const CleanerState::Absent&) { return std::string("absent"); },
                          [](const CleanerState::Loading&) { return std::string("loading"); },
                          [](const CleanerState::Unloaded&) { return std::string("unloaded"); },
                          [](const CleanerState::Unavailable& u) { return fmt::format("unavailable: {}", u.reason); },
                      },
                      state.value());
}

}  // namespace quillbox
