/*
 * Runs vocabulary boosting as an actor: its state is read and changed on executor_, and a method
 * that awaits work elsewhere hops back before touching that state again. setBias() decides whether
 * anything changed, apply() discards the old session and spawns runBuild(), and that reports back
 * through install() or recordFailure(). rescore() uses the installed session under a time limit
 * and merges its answer into the plain transcript. generation_ ties a build to the bias it was
 * made for, so a late result of a replaced build is ignored.
 */
#include "QuillboxCore/Speech/VocabularyBooster.hpp"

#include <mutex>

#include "QuillboxCore/Speech/Deadlines.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

// A running build: its task and the callers waiting for its end.
struct VocabularyBooster::Build {
    TaskHandle handle;
    std::mutex mutex;
    bool finished = false;
    std::vector<std::shared_ptr<detail::ResumeLatch>> waiters;

    // Sets the flag and takes the waiters in one locked step, so a latch is either in the taken
    // list or its awaiter sees finished. Waking happens after the lock is released, so nothing
    // that runs then holds the mutex.
    void finish() {
        std::vector<std::shared_ptr<detail::ResumeLatch>> woken;
        {
            std::lock_guard lock(mutex);
            finished = true;
            woken.swap(waiters);
        }
        for (auto& latch : woken) latch->arrive();
    }

    struct Awaiter {
        Build& build;
        std::shared_ptr<detail::ResumeLatch> latch = std::make_shared<detail::ResumeLatch>();
        bool await_ready() {
            std::lock_guard lock(build.mutex);
            return build.finished;
        }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            detail::CoroutineContext* context = detail::contextOf(handle);
            latch->bind(handle, context ? context->executor : nullptr);
            bool already = false;
            {
                // The build may have ended since await_ready(), so the flag is tested again under
                // the lock; a latch added after finish() would never be woken.
                std::lock_guard lock(build.mutex);
                if (build.finished)
                    already = true;
                else
                    build.waiters.push_back(latch);
            }
            if (already) latch->arrive();
            return latch->suspendDone();
        }
        void await_resume() const noexcept {}
    };
};

namespace {
auto logger() { return Log::category("vocabulary-boost"); }
}  // namespace

std::shared_ptr<VocabularyBooster> VocabularyBooster::make(Prepare prepare, Release release,
                                                           VocabularyBoostReport report, Scheduler& scheduler) {
    return std::make_shared<VocabularyBooster>(std::move(prepare), std::move(release), std::move(report), scheduler);
}

VocabularyBooster::VocabularyBooster(Prepare prepare, Release release, VocabularyBoostReport report,
                                     Scheduler& scheduler)
    : prepare_(std::move(prepare)), release_(std::move(release)), report_(std::move(report)), scheduler_(scheduler) {}

// Takes the pointer by value so that the coroutine frame keeps the Build alive for the awaiter's
// reference. The result is true however the build ended.
Task<bool> VocabularyBooster::waitFor(std::shared_ptr<Build> build) {
    // A named awaiter: GCC 12 destroys a temporary inside co_await twice.
    Build::Awaiter awaiter{*build};
    co_await awaiter;
    co_return true;
}

Task<void> VocabularyBooster::setBias(std::optional<VocabularyBias> bias, std::optional<Clock::Duration> settleWithin) {
    co_await resumeOn(executor_);
    if (!bias || bias->isEmpty()) {
        if (!bias_) co_return;
        co_await apply(std::nullopt, std::nullopt);
        co_return;
    }
    if (!bias_ || *bias_ != *bias) {
        co_await apply(std::move(bias), settleWithin);
        co_return;
    }
    // The same bias is built again only after a recorded failure and a wait of retryAfter. After a
    // failure at uptime 1000 s, a call at 1200 s does nothing and one at 1300 s builds again.
    if (session_ || building_ || !failedAt_) co_return;
    if (scheduler_.clock().uptime() - *failedAt_ < retryAfter) co_return;
    co_await apply(std::move(bias), settleWithin);
}

Task<void> VocabularyBooster::apply(std::optional<VocabularyBias> bias, std::optional<Clock::Duration> settleWithin) {
    // Stopping the old build is only a request: a build of generation 4 that still completes finds
    // 5 in install() or recordFailure() and changes nothing.
    ++generation_;
    if (building_) building_->handle.requestStop();
    building_.reset();
    session_.reset();
    failedAt_.reset();
    bias_ = bias;
    if (!bias) {
        if (report_) report_(VocabularyBoostStatus::off());
        co_await release_();
        co_await resumeOn(executor_);
        co_return;
    }
    if (report_) report_(VocabularyBoostStatus::preparing());
    auto build = std::make_shared<Build>();
    building_ = build;
    // The build gets a weak pointer and its own copies of the callbacks, so a long preparation
    // doesn't keep the booster alive.
    build->handle = spawn(ThreadPool::shared(),
                          runBuild(weak_from_this(), *bias, generation_, prepare_, report_, build));
    // When the settle time runs out only this wait ends; the build goes on and can install its
    // session later.
    if (settleWithin) {
        (void)co_await withTimeout(*settleWithin, waitFor(build), scheduler_);
        co_await resumeOn(executor_);
    }
}

Task<void> VocabularyBooster::runBuild(std::weak_ptr<VocabularyBooster> weak, VocabularyBias bias, int generation,
                                       Prepare prepare, VocabularyBoostReport report, std::shared_ptr<Build> build) {
    std::shared_ptr<VocabularyRescoring> rescorer;
    std::optional<std::string> failure;
    bool cancelled = false;
    try {
        rescorer = co_await prepare(std::move(bias), report);
        // Catches a stop requested while prepare ran without noticing it, so that the result is
        // dropped.
        co_await checkCancellation();
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!cancelled) {
        if (auto self = weak.lock()) {
            if (failure)
                co_await self->recordFailure(*failure, generation);
            else if (rescorer)
                co_await self->install(std::move(rescorer), generation);
        }
    }
    // Comes after install() or recordFailure(), so a woken waiter already finds the new state. A
    // cancelled build gets here too and frees its waiters.
    build->finish();
}

Task<void> VocabularyBooster::install(std::shared_ptr<VocabularyRescoring> rescorer, int generation) {
    co_await resumeOn(executor_);
    if (generation != generation_) co_return;
    session_ = std::move(rescorer);
    building_.reset();
    if (report_) report_(VocabularyBoostStatus::ready());
}

Task<void> VocabularyBooster::recordFailure(std::string description, int generation) {
    co_await resumeOn(executor_);
    if (generation != generation_) co_return;
    logger()->error("vocabulary model unavailable: {}", description);
    failedAt_ = scheduler_.clock().uptime();
    building_.reset();
    if (report_) report_(VocabularyBoostStatus::failed(description));
}

Task<void> VocabularyBooster::finishRescoring() {
    co_await resumeOn(executor_);
    rescoring_ = false;
}

Task<std::optional<std::pair<std::string, std::vector<std::string>>>> VocabularyBooster::rescore(
    std::string text, std::vector<TokenTiming> tokenTimings, std::vector<float> samples) {
    co_await resumeOn(executor_);
    if (!session_ || tokenTimings.empty() || samples.empty()) co_return std::nullopt;
    // The flag is cleared by finishRescoring() when the session's work ends, not when the time
    // limit passes, so a timed-out rescoring turns later calls away until it is done.
    if (rescoring_) {
        logger()->error("an earlier vocabulary rescoring is still running; using the plain transcript");
        co_return std::nullopt;
    }
    rescoring_ = true;
    // Captures nothing and takes its state as parameters: these live in the coroutine frame, while
    // captures would live in the lambda object and could be gone before the coroutine ends.
    auto operation = [](std::shared_ptr<VocabularyRescoring> session, std::string recognised,
                        std::vector<TokenTiming> tokens, std::vector<float> audio,
                        std::weak_ptr<VocabularyBooster> weak) -> Task<std::optional<VocabularyRescore>> {
        std::optional<VocabularyRescore> result;
        std::exception_ptr failure;
        try {
            result = co_await session->rescore(std::move(recognised), std::move(tokens), std::move(audio));
        } catch (...) {
            // Stored because co_await is not allowed inside a catch block, and the flag must be
            // cleared before the exception goes on.
            failure = std::current_exception();
        }
        if (auto self = weak.lock()) co_await self->finishRescoring();
        if (failure) std::rethrow_exception(failure);
        co_return result;
    };
    auto timed = co_await withTimeout(timeout, operation(session_, text, std::move(tokenTimings), std::move(samples),
                                                         weak_from_this()),
                                      scheduler_);
    co_await resumeOn(executor_);
    if (!timed) {
        logger()->error("vocabulary rescoring passed {} seconds; using the plain transcript",
                        std::chrono::duration<double>(timeout).count());
        co_return std::nullopt;
    }
    // Two layers: timed is empty when the limit passed, answer when the session gave no result.
    const std::optional<VocabularyRescore>& answer = *timed;
    if (!answer || !answer->wasModified) co_return std::nullopt;
    const std::string rescored(text::trimWhiteSpace(answer->text));
    if (rescored.empty()) co_return std::nullopt;
    const auto terms = VocabularyBoosterMerging::knownTerms(
        bias_ ? bias_->entries() : std::vector<VocabularyBias::Term>{}, answer->replacements);
    std::string merged = VocabularyBoosterMerging::merge(text, rescored, terms);
    if (merged == text) co_return std::nullopt;
    co_return std::make_pair(std::move(merged), answer->appliedTerms);
}

Task<bool> VocabularyBooster::waitForSession() {
    co_await resumeOn(executor_);
    // A copy, since install() and recordFailure() reset building_ before the wait ends. If the
    // build is replaced meanwhile, its successor is not waited for.
    if (auto build = building_) {
        co_await waitFor(build);
        co_await resumeOn(executor_);
    }
    co_return session_ != nullptr;
}

}  // namespace quillbox
