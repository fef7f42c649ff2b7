/*
 * Keeps one process-wide language model behind a mutex; it must be installed before it is first
 * asked for.
 */
#include "Platform/SystemLanguageModel/SystemLanguageModel.hpp"

#include <mutex>
#include <stdexcept>

namespace quillbox {

namespace {

std::mutex& defaultMutex() {
    // A function-local static is built on first use, so it is ready even during static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SystemLanguageModel>& defaultModel() {
    static std::shared_ptr<SystemLanguageModel> model;
    return model;
}

}  // namespace

std::shared_ptr<SystemLanguageModel> SystemLanguageModel::systemDefault() {
    std::lock_guard lock(defaultMutex());
    if (!defaultModel()) throw std::logic_error("no system language model installed");
    // The caller's shared copy keeps the model alive if another is installed later.
    return defaultModel();
}

void SystemLanguageModel::installDefault(std::shared_ptr<SystemLanguageModel> model) {
    std::lock_guard lock(defaultMutex());
    defaultModel() = std::move(model);
}

}  // namespace quillbox
