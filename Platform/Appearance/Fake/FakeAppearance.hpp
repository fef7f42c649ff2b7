#pragma once

#include <mutex>

#include "Platform/Appearance/Appearance.hpp"

namespace quillbox {

// Appearance settings that a test sets by hand; set() notifies the observers
// when the settings change.
class FakeAppearance final : public Appearance {
public:
    explicit FakeAppearance(AppearanceSettings initial = {}) : settings_(initial) {}

    AppearanceSettings current() const override;
    Observation observe(Executor& executor, std::function<void(const AppearanceSettings&)> callback) override;
    void set(const AppearanceSettings& settings);

private:
    mutable std::mutex mutex_;
    AppearanceSettings settings_;
    Observers<AppearanceSettings> observers_;
};

}  // namespace quillbox
