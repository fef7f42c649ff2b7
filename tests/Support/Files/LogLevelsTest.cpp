// The log facade's levels from SPDLOG_LEVEL, seen in a child process that
// logs in two categories, and the journal-stream check.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Support/Log/Log.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The child's standard error, run with SPDLOG_LEVEL set to the value.
std::string childLog(const std::string& levels) {
    // The directory lives only for this call, so the text is copied out before returning. The file
    // is read after wait(), when the child has finished writing.
    test::TempDir dir;
    test::ChildProcess child({{QB_LOG_CHILD}, {{"SPDLOG_LEVEL", levels}}, dir / "stderr"});
    const auto status = child.wait();
    // An expectation rather than an assertion, so the log is still returned after a failure. The
    // status is tested first because wait() may give none.
    EXPECT_TRUE(status && status->succeeded()) << levels;
    std::ifstream in(dir / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogLevels, SpdlogLevelSetsTheLevelsOfTheCategories) {
    struct Case {
        std::string levels;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // Each shown text must occur somewhere in the log and each hidden one nowhere. In the last
    // case, error names no category and so applies to beta, hiding even its warning, while
    // alpha=debug takes precedence for alpha and both its lines appear.
    const std::vector<Case> cases = {
        // Our default is debug.
        {"", {"alpha debug line", "beta debug line"}, {"ignored"}},
        {"warn", {"alpha warning line", "beta warning line"}, {"alpha debug line", "beta debug line"}},
        {"alpha=off, beta=WARNING", {"beta warning line"}, {"alpha debug line", "alpha warning line", "beta debug"}},
        {"error,alpha=debug", {"alpha debug line", "alpha warning line"}, {"beta debug line", "beta warning line"}},
    };
    for (const Case& c : cases) {
        const std::string log = childLog(c.levels);
        for (const std::string& text : c.shown) EXPECT_NE(log.find(text), std::string::npos) << c.levels << ": " << text;
        for (const std::string& text : c.hidden) EXPECT_EQ(log.find(text), std::string::npos) << c.levels << ": " << text;
    }
}

TEST(LogLevels, SettingsThatAreNotLevelsAreIgnoredWithAWarning) {
    // The bad settings are named, the good one still applies.
    const std::string log = childLog("alpha=loud,beta=warn,=7");
    EXPECT_NE(log.find("[log] warning: SPDLOG_LEVEL: ignored \"alpha=loud\", \"=7\" (not a level name)"),
              std::string::npos)
        << log;
    // The rejected setting leaves alpha at the debug default, while beta=warn hides beta's debug
    // line.
    EXPECT_NE(log.find("alpha debug line"), std::string::npos);
    EXPECT_EQ(log.find("beta debug line"), std::string::npos);
    // A value too long for spdlog is ignored whole.
    const std::string tooLong = childLog("beta=warn," + std::string(600, 'x'));
    EXPECT_NE(tooLong.find("SPDLOG_LEVEL: ignored"), std::string::npos);
    // beta=warn would hide this line if it were applied; seeing it proves that no part of the long
    // value was used.
    EXPECT_NE(tooLong.find("beta debug line"), std::string::npos);

    // Surrounding spaces, capitals, empty items and the short form err are all accepted, so
    // nothing is returned. Rejected settings come back as they were written.
    EXPECT_EQ(Log::ignoredLevelSettings(" info , history = Trace,,err,x=off"), std::vector<std::string>{});
    EXPECT_EQ(Log::ignoredLevelSettings("history=verbose,nonsense"),
              (std::vector<std::string>{"history=verbose", "nonsense"}));
}

TEST(LogLevels, TheJournalStreamIsRecognisedByDeviceAndInode) {
    test::TempDir dir;
    const int fd = ::open((dir / "stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    // A real file supplies the numbers; the expected text is device, colon, inode, both in
    // decimal.
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    EXPECT_TRUE(Log::isJournalStream(fd, (device + ":" + inode).c_str()));
    // Near misses: the next inode, the two numbers swapped, either half missing, trailing text,
    // and no colon at all.
    for (const std::string& other : {device + ":" + std::to_string(status.st_ino + 1), inode + ":" + device,
                                     device + ":", ":" + inode, device + ":" + inode + "x", std::string("journal")})
        EXPECT_FALSE(Log::isJournalStream(fd, other.c_str())) << other;
    EXPECT_FALSE(Log::isJournalStream(fd, nullptr));
    ::close(fd);
    // This text matched while the file was open, so only the closed descriptor can make the answer
    // false.
    EXPECT_FALSE(Log::isJournalStream(fd, (device + ":" + inode).c_str())) << "a closed descriptor";
}

}  // namespace
}  // namespace quillbox
