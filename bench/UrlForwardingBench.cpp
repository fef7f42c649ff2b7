// A URL forwarded by a second launch: connect to the running instance's
// socket, send, the listener's checks, the hand-over to the main queue and
// the reply, until the router has run the URL. Target: under 20 ms.

#include <benchmark/benchmark.h>

#include <chrono>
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
    AutomationListener listener(dir / "automation.sock", main, [&](std::vector<std::string> urls) {
        for (const std::string& url : urls) router.route(url);
    });
    const std::vector<std::string> urls = {"quillbox://open?page=stats"};
    for (auto _ : state) {
        std::size_t taken = 0;
        const auto result = AutomationForwarding::forward(dir / "automation.sock", urls, std::chrono::seconds(5), taken);
        main.drain();
        if (result != AutomationForwarding::Result::delivered || taken != 1) state.SkipWithError("not delivered");
    }
    if (opened != static_cast<int>(state.iterations())) state.SkipWithError("a URL did not reach the router");
}
BENCHMARK(BM_ForwardedUrlToRouter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillbox
