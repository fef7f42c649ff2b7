/*
 * Runs the quit steps in one spawned coroutine: save, close, reply. It goes back to the main
 * executor after each awaited step, since a step may resume elsewhere and the flag is shared with
 * run.
 */
#include "QuillboxApp/AppShell/AppTermination.hpp"

#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {

namespace {

Task<void> quitTask(Executor& main, std::shared_ptr<bool> work, AppTermination::SaveStep save,
                    AppTermination::CloseStep close, AppTermination::Reply reply) {
    co_await resumeOn(main);
    const bool saved = co_await save();
    co_await resumeOn(main);
    // The flag is cleared before the reply, so a request made from within the reply already starts
    // a new quit.
    if (!saved) {
        *work = false;
        reply(false);
        co_return;
    }
    co_await close();
    co_await resumeOn(main);
    reply(true);
}

}  // namespace

void AppTermination::run(SaveStep save, CloseStep close, Reply reply) {
    if (*work_) return;
    *work_ = true;
    spawn(main_, quitTask(main_, work_, std::move(save), std::move(close), std::move(reply)));
}

}  // namespace quillbox
