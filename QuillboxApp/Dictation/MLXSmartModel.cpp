/*
 * Passes the model's asynchronous calls on to the cleaner. Those that await copy the shared
 * pointer into their own frame first, so the cleaner outlives the awaited task even if this object
 * is destroyed meanwhile.
 */
#include "QuillboxApp/Dictation/MLXSmartModel.hpp"

namespace quillbox {

// Each call holds the cleaner until its task ends.

Task<PrepareTimings> MLXSmartModel::prepareMeasured() {
    std::shared_ptr<MLXCleaner> cleaner = cleaner_;
    Task<PrepareTimings> preparing = cleaner->prepareMeasured();
    co_return co_await std::move(preparing);
}

Task<CleanupResult> MLXSmartModel::cleanMeasured(std::string text, CleanupContext context) {
    std::shared_ptr<MLXCleaner> cleaner = cleaner_;
    Task<CleanupResult> cleaning = cleaner->cleanMeasured(std::move(text), std::move(context));
    co_return co_await std::move(cleaning);
}

Task<> MLXSmartModel::download(Progress progress) {
    std::shared_ptr<MLXCleaner> cleaner = cleaner_;
    Task<> fetching = cleaner->download(std::move(progress));
    co_await std::move(fetching);
}

Task<> MLXSmartModel::load() {
    std::shared_ptr<MLXCleaner> cleaner = cleaner_;
    Task<> loading = cleaner->load();
    co_await std::move(loading);
}

Task<> MLXSmartModel::unload() {
    cleaner_->unload();
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

}  // namespace quillbox
