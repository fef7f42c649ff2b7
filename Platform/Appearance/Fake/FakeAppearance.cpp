/*
 * Keeps one settings value under a mutex; set() releases that lock before it notifies the
 * observers, and a value equal to the current one is dropped without a notification.
 */
#include "Platform/Appearance/Fake/FakeAppearance.hpp"

namespace quillbox {

AppearanceSettings FakeAppearance::current() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

Observation FakeAppearance::observe(Executor& executor, std::function<void(const AppearanceSettings&)> callback) {
    return observers_.observe(executor, std::move(callback));
}

void FakeAppearance::set(const AppearanceSettings& settings) {
    {
        std::lock_guard lock(mutex_);
        if (settings_ == settings) return;
        settings_ = settings;
    }
    observers_.notify(settings);
}

}  // namespace quillbox
