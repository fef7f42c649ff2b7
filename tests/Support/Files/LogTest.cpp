/*
 * Checks that log lines can be captured and then looked up by category and formatted text.
 */
#include <gtest/gtest.h>

#include "Support/Log/Log.hpp"
#include "support/LogCapture.hpp"

using namespace quillbox;

TEST(Log, CaptureSeesLinesOfEachCategory) {
    LogCapture capture;
    Log::category("history")->warn("store {} failed: {}", "begin", "disk full");
    Log::category("hotkey")->info("hotkey source {}", "fn");
    EXPECT_TRUE(capture.contains("history", "store begin failed: disk full"));
    EXPECT_TRUE(capture.contains("hotkey", "hotkey source fn"));
    // The word was logged, but under history, so a search limited to hotkey must miss it.
    EXPECT_FALSE(capture.contains("hotkey", "store"));
    EXPECT_EQ(Log::category("history"), Log::category("history"));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}
