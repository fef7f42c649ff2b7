// A URL forwarded by a second launch: connect to the running instance's
// socket, send, the listener's checks, the hand-over to the main queue and
// the reply after the routing, until the sender has the verdict. Target:
// under 20 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "Support/Async/Executor.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

void BM_ForwardedUrlToRouter(benchmark::State& state) {
    test::TempDir dir;
    ManualExecutor main;
    int opened = 0;
    AutomationActions actions;
    actions.open = [&](AutomationPage) { ++opened; };
    const AutomationRouter router(actions, [] { return false; });
    AutomationListener listener(dir / "automation.sock", main,
                                [&](std::vector<std::string> urls, AutomationListener::Reply reply) {
                                    std::vector<AutomationVerdict> verdicts;
                                    for (const std::string& url : urls)
                                        verdicts.push_back(AutomationVerdict::of(router.route(url)));
                                    reply(verdicts);
                                });
    const std::vector<std::string> urls = {"quillbox://open?page=stats"};
    for (auto _ : state) {
        // The reply waits for the routing on the main queue: the sender
        // runs beside it while this thread drains the queue.
        std::vector<AutomationVerdict> verdicts;
        auto sent = std::async(std::launch::async, [&] {
            return AutomationForwarding::forward(dir / "automation.sock", urls, std::chrono::seconds(5), verdicts);
        });
        while (sent.wait_for(std::chrono::microseconds(50)) != std::future_status::ready) main.drain();
        const auto result = sent.get();
        if (result != AutomationForwarding::Result::delivered || verdicts.size() != 1 ||
            verdicts[0].kind != AutomationVerdict::Kind::ran)
            state.SkipWithError("not delivered");
    }
    if (opened != static_cast<int>(state.iterations())) state.SkipWithError("a URL did not reach the router");
}
BENCHMARK(BM_ForwardedUrlToRouter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillbox
