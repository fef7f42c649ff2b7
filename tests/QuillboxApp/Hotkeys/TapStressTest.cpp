#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HotkeyTestSupport.hpp"

namespace quillbox {
namespace {

using namespace test;

// Taps are created and removed on the main thread while another thread types
// through them; nothing may crash, race or lose its place.
TEST(TapStress, TapsComeAndGoWhileEventsFlow) {
    ServiceRig rig(HotkeySource::fnFlag());
    rig.service->start();
    std::atomic<bool> done{false};
    std::thread typist([&] {
        double t = 0;
        while (!done.load()) {
            t += 0.01;
            rig.keyboard.type(keyDown(0, t));
            rig.keyboard.type(keyUp(0, t));
            rig.keyboard.type(keyDown(53, t));
            rig.keyboard.type(keyUp(53, t));
        }
    });
    for (int round = 0; round < 2000; ++round) {
        rig.service->setRecording(true);
        rig.main.drain();
        rig.service->setRecording(false);
        if (round % 20 == 0) {
            rig.service->stop();
            rig.service->start();
        }
        rig.main.drain();
    }
    done = true;
    typist.join();
    rig.main.drain();
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    EXPECT_FALSE(rig.service->hasKeysTap());
    EXPECT_GT(rig.service->shared()->userInput.load(), 0u);
}

}  // namespace
}  // namespace quillbox
