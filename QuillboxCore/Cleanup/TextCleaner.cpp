/*
 * Implements the plain calls by awaiting the measured ones and keeping no timings; clean moves the
 * text out.
 */
#include "QuillboxCore/Cleanup/TextCleaner.hpp"

namespace quillbox {

Task<> MeasuredCleaner::prepare() { co_await prepareMeasured(); }

Task<std::string> MeasuredCleaner::clean(std::string text, CleanupContext context) {
    CleanupResult result = co_await cleanMeasured(std::move(text), std::move(context));
    co_return std::move(result.text);
}

}  // namespace quillbox
