// Plays a Quillbox in the instance lock's tests (the runtime folder where
// XDG_RUNTIME_DIR points):
//   quillbox_test_single_instance_child hold  claim the lock, print "held",
//       say that it quits and print "quitting", then end when its standard
//       input ends (a quit that takes that long);
//   quillbox_test_single_instance_child signalled  claim the lock with quit
//       signals announced, print "held", and end when its standard input
//       ends (a signal only marks it: nothing reads the signals' pipe);
//   quillbox_test_single_instance_child start  a start: "held" when it has
//       the lock at once; else "beside", then "took over" when it
//       went on as the instance, or "status <n>" as the launch would end;
//       then it ends when its standard input ends.

#include <unistd.h>

#include <iostream>
#include <string>

#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "QuillboxApp/FnRemap/TerminationSignals.hpp"

using namespace quillbox;

namespace {

void waitForInputEnd() {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    std::string problem;
    if (mode == "hold") {
        if (SingleInstance::claim(problem) != SingleInstance::Claim::held) return 3;
        std::cout << "held" << std::endl;
        SingleInstance::markQuitting();
        std::cout << "quitting" << std::endl;
        waitForInputEnd();
        return 0;
    }
    if (mode == "signalled") {
        TerminationSignals::install();
        if (SingleInstance::claim(problem) != SingleInstance::Claim::held) return 3;
        TerminationSignals::lockOnSignal(SingleInstance::quittingDescriptor());
        std::cout << "held" << std::endl;
        waitForInputEnd();
        return 0;
    }
    if (mode == "start") {
        if (SingleInstance::claim(problem) == SingleInstance::Claim::held) {
            std::cout << "held" << std::endl;
        } else {
            std::cout << "beside" << std::endl;
            const auto status = forwardToRunningInstance({});
            std::cout << (status ? "status " + std::to_string(*status) : std::string("took over")) << std::endl;
        }
        waitForInputEnd();
        return 0;
    }
    return 2;
}
