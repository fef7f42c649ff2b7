// The resident size of the capture buffer while a long take is drained: the
// take must be held once, not twice, at the release. Its own program, since
// it sets the allocator as the application does and reads the peak resident
// size of the whole process.

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/AudioCapture/CaptureBuffer.hpp"

// The address sanitizer keeps freed memory in a quarantine, resident, to
// catch a late use of it; here the point is that freed memory goes.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

namespace quillbox {
namespace {

// A size from this process's status ("VmRSS", "VmHWM") in bytes; 0 when absent.
std::size_t statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// Sets the peak resident size (VmHWM) to the present one; false when the
// kernel refuses.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    return clear.good();
}

TEST(CaptureBufferResidentTest, ATenMinuteTakeIsHeldOnceWhileItIsDrained) {
    // As the application does at its start: each chunk is a mapping of its
    // own, which goes back to the system when it is freed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    constexpr std::size_t rate = 16000;
    constexpr std::size_t seconds = 600;
    CaptureBuffer buffer;
    buffer.reset(0);
    std::vector<float> second(rate);
    for (std::size_t i = 0; i < rate; ++i) second[i] = static_cast<float>(i % 200) / 400.0f;
    for (std::size_t i = 0; i < seconds; ++i) buffer.append(second.data(), second.size(), second.size(), 0);
    const std::size_t takeBytes = seconds * rate * sizeof(float);

    if (!resetPeakResident()) GTEST_SKIP() << "the kernel does not reset the peak resident size (/proc/self/clear_refs)";
    const std::size_t before = statusBytes("VmRSS");
    ASSERT_LE(statusBytes("VmHWM"), before + 1024 * 1024) << "the peak was not reset";
    std::vector<float> drained = buffer.drain().first;
    const std::size_t peak = statusBytes("VmHWM");

    ASSERT_EQ(drained.size(), seconds * rate);
    EXPECT_EQ(drained[rate * 599 + 199], second[199]);
    // Held once: the take, the minute of chunks kept for the next take, and
    // a chunk in flight. Held twice, the peak would pass a whole take more.
    EXPECT_LT(peak - before, takeBytes / 2) << "the drain raised the resident size by " << (peak - before) / 1024
                                            << " KiB for a take of " << takeBytes / 1024 << " KiB";
    EXPECT_EQ(buffer.storedSamples(), CaptureBuffer::keptChunks * CaptureBuffer::chunkSize);
}

}  // namespace
}  // namespace quillbox
