// `quillbox` as the one instance of the user's session: a second start
// leaves the first's work alone, brings its settings window forward and says
// so, the command line's own switches end
// before anything opens, a key-mapping lock that another program keeps does
// not hold the start up, a runtime folder that is not the user's own ends
// the start, and what the program keeps in the user's folders is the
// user's alone.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Platform/Processes/Process.hpp"
#include "Support/Files/Files.hpp"
#include "support/FileModes.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include <X11/keysym.h>

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::standInFn;
using test::waitForText;

// The program run to its end with the switches; what it wrote on each stream.
struct Answer {
    std::optional<int> status;
    std::string output;
    std::string errors;
};

Answer run(const std::vector<std::string>& switches, std::map<std::string, std::string> environment,
           const fs::path& folder) {
    std::vector<std::string> arguments = {QB_QUILLBOX};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    const fs::path errors = folder / "stderr";
    test::ChildProcess child({arguments, std::move(environment), errors});
    Answer answer;
    while (auto line = child.readLine(30s)) answer.output += *line + "\n";
    if (const auto exit = child.wait(30s)) answer.status = exit->exitCode;
    answer.errors = test::readText(errors);
    return answer;
}

// The folders of the program under the user's data, config, cache and
// runtime folders in the environment.
std::vector<fs::path> ourFolders(const std::map<std::string, std::string>& environment) {
    return {fs::path(environment.at("XDG_DATA_HOME")) / "Quillbox",
            fs::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox",
            fs::path(environment.at("XDG_CACHE_HOME")) / "Quillbox",
            fs::path(environment.at("XDG_RUNTIME_DIR")) / "quillbox"};
}

// Every folder below the roots that is not 0700 and every file that is not
// 0600, with its mode; links are not ours to judge.
std::vector<std::string> notPrivate(const std::vector<fs::path>& roots) {
    std::vector<std::string> found;
    auto judge = [&](const fs::path& path, bool folder) {
        const auto mode = test::modeOf(path);
        char octal[8];
        if (mode && *mode != (folder ? 0700u : 0600u) && std::snprintf(octal, sizeof octal, " %04o", *mode) > 0)
            found.push_back(path.string() + octal);
    };
    for (const auto& root : roots) {
        std::error_code error;
        if (!fs::is_directory(root, error)) continue;
        judge(root, true);
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            if (entry.is_symlink(error)) continue;
            if (entry.is_directory(error) || entry.is_regular_file(error)) judge(entry.path(), entry.is_directory(error));
        }
    }
    return found;
}

class DesktopInstance : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        out1 = hardware.outputNamed("out1");
        ASSERT_TRUE(out1);
    }

    fs::path runtimeFolder() const { return fs::path(environment.at("XDG_RUNTIME_DIR")) / "quillbox"; }

    PulseAudioHardware hardware;
    std::optional<std::uint32_t> out1;
};

// A second start while the first records: the first's live row, the output
// it quieted and its key map stay as they are, the first brings its settings
// window forward, and the second says why it ends, with a display or without.
TEST_F(DesktopInstance, ASecondStartLeavesTheFirstAloneAndSaysSo) {
    const auto log = desktop.bus->folder() / "first.log";
    auto first = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
    pressStandIn(true);
    ASSERT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
    ASSERT_TRUE(test::eventually([&] { return hardware.isOutputMuted(*out1); }, 10s)) << "the take quiets the output";
    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "started"; }, 10s));
    const auto row = newestRow("id");
    ASSERT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    ASSERT_FALSE(shownWindowTitled("Quillbox Settings"));

    for (const std::string& display : {desktop.xvfb.name(), std::string()}) {
        SCOPED_TRACE("DISPLAY=" + display);
        auto variables = environment;
        variables["DISPLAY"] = display;
        const Answer second = run({}, variables, desktop.bus->folder());
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.errors, "Quillbox is already running\n");
        EXPECT_EQ(second.output, "");
        // As a second start of a desktop application does, it brings the
        // running one's settings window forward.
        EXPECT_TRUE(test::eventually([&] { return shownWindowTitled("Quillbox Settings"); }, 15s));
        // A run mode would share the first's key map and input: it does not
        // run, and says why.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"--hotkey-log", "1"},
                                                     {"--globe-probe"}, {"--status-icon", "idle"}}) {
            const Answer refused = run(mode, variables, desktop.bus->folder());
            EXPECT_EQ(refused.status, 1) << mode.front();
            EXPECT_EQ(refused.errors,
                      "quillbox: " + mode.front() + " did not run: Quillbox is already running (quit it first)\n");
        }
    }
    EXPECT_TRUE(hardware.isOutputMuted(*out1)) << "the first's quieting stays";
    EXPECT_TRUE(fs::exists(dataFolder() / "quiet-output.json"));
    EXPECT_EQ(newestRow("id"), row);
    EXPECT_EQ(newestRow("status"), "started");
    EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19)) << "the first's key map stays";

    pressStandIn(false);
    EXPECT_TRUE(test::eventually([&] { return !hardware.isOutputMuted(*out1); }, 10s));
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    const auto exit = first->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_NE(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    // Its lock went with it: the next start is the session's instance.
    const auto again = desktop.bus->folder() / "again.log";
    auto next = startQuillbox(again);
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    const auto ended = next->wait(30s);
    ASSERT_TRUE(ended) << test::readText(again);
    EXPECT_TRUE(ended->succeeded());
}

// A second Quillbox on the display with folders of its own (another user's,
// or the same user's with another runtime folder): it leaves the first's key
// map and key alone and says in one line which Quillbox holds them, and at
// its quit the first's key still gives F19 and starts the first's takes.
TEST_F(DesktopInstance, ASecondQuillboxOnTheDisplayLeavesTheFirstsKeyAlone) {
    const auto log = desktop.bus->folder() / "first.log";
    auto first = startQuillbox(log);
    ASSERT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    auto variables = environment;
    const fs::path other = desktop.bus->folder() / "other";
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        variables[name] = (other / name).string();
        createPrivateDirectories(other / name);
    }
    const auto secondLog = desktop.bus->folder() / "second.log";
    test::ChildProcess second({{QB_QUILLBOX}, variables, secondLog});
    ASSERT_TRUE(waitForText(secondLog, "hotkey source ", 60s)) << test::readText(secondLog);
    EXPECT_EQ(test::countIn(secondLog, "the dictation key F13 is held by the Quillbox of process " +
                                           std::to_string(first->pid()) + ", user " + std::to_string(::getuid()) +
                                           ", runtime folder " + runtimeFolder().string() + " on this display"),
              1u)
        << test::readText(secondLog);
    EXPECT_EQ(test::countIn(secondLog, "fn guard started"), 0u) << test::readText(secondLog);
    ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
    const auto secondExit = second.wait(30s);
    ASSERT_TRUE(secondExit) << test::readText(secondLog);
    EXPECT_TRUE(secondExit->succeeded()) << test::readText(secondLog);
    EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19)) << "the first's key stays";

    const std::size_t presses = test::countIn(log, "event pressed at");
    pressStandIn(true);
    EXPECT_TRUE(test::eventually([&] { return test::countIn(log, "event pressed at") > presses; }, 10s))
        << test::readText(log);
    pressStandIn(false);
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    const auto exit = first->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_NE(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
}

// A start while the running one quits (a quit signal just sent) waits for it
// to end and then runs in its place: one Quillbox runs, with the key remapped.
TEST_F(DesktopInstance, AStartDuringTheQuitRunsOnceTheFirstHasEnded) {
    const auto log = desktop.bus->folder() / "first.log";
    auto first = startQuillbox(log);
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    const auto nextLog = desktop.bus->folder() / "next.log";
    auto next = startQuillbox(nextLog);
    const auto exit = first->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    const std::string said = test::readText(nextLog);
    EXPECT_EQ(said.find("already running"), std::string::npos) << said;
    EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19)) << said;
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    const auto ended = next->wait(30s);
    ASSERT_TRUE(ended) << test::readText(nextLog);
    EXPECT_TRUE(ended->succeeded()) << test::readText(nextLog);
}

// Another program keeps the key-mapping lock: the start goes on within a
// bounded wait without the remap, saying who keeps the lock, and a quit
// signal that comes while it waits still ends it in order.
TEST_F(DesktopInstance, AKeyMappingLockKeptByAnotherProgramLeavesTheRemapOff) {
    const auto flock = findExecutable("flock", currentEnvironment());
    if (!flock) GTEST_SKIP() << "flock(1) is not installed";
    const fs::path lockFile = runtimeFolder() / "key-mapping.lock";
    createPrivateDirectories(runtimeFolder());
    test::ChildProcess holder({{flock->string(), lockFile.string(), "sleep", "300"}, {}, std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return !FileLock::acquire(lockFile, 0ms).holds(); }, 10s));
    const KeySym before = desktop.xvfb.givenBy(standInFn);

    const auto log = desktop.bus->folder() / "locked.log";
    auto quillbox = startQuillbox(log);
    const std::string started = test::readText(log);
    EXPECT_NE(started.find("hotkey source stand-in key"), std::string::npos) << started;
    EXPECT_NE(started.find("key mapping not locked: key-mapping lock " + lockFile.string() + " held by process " +
                           std::to_string(holder.pid())),
              std::string::npos)
        << started;
    EXPECT_NE(started.find("fn remap not applied: key-mapping lock"), std::string::npos) << started;
    EXPECT_EQ(desktop.xvfb.givenBy(standInFn), before);
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded());

    // A quit asked for as soon as the start begins, while it waits.
    const auto quitting = desktop.bus->folder() / "quitting.log";
    test::ChildProcess again({{QB_QUILLBOX}, environment, quitting});
    ASSERT_TRUE(waitForText(quitting, "launch ", 60s)) << test::readText(quitting);
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    exit = again.wait(30s);
    ASSERT_TRUE(exit) << "the start waited for the lock for ever\n" << test::readText(quitting);
    EXPECT_TRUE(exit->succeeded()) << test::readText(quitting);
    EXPECT_NE(test::readText(quitting).find("quit requested by a signal"), std::string::npos)
        << test::readText(quitting);
    EXPECT_EQ(desktop.xvfb.givenBy(standInFn), before);
}

// A process of another user that holds the file's lock: opened as this
// user, then run as user 65534 (only root can make one). Its id once it
// holds the lock; -1 when it cannot. The child makes system calls only.
pid_t holdAsAnotherUser(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
        const bool held = fd >= 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const char byte = held ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        const timespec pause{300, 0};
        ::nanosleep(&pause, nullptr);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool held = pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    return held ? pid : -1;
}

// A runtime folder that cannot be used, or is not ours: the start (the
// normal one, a run mode and the capture self-test alike) ends at once
// with status 1 and one line saying why, touching neither the history, the
// key map, the output nor the socket of the instance that runs, and follows
// no link planted there. Never "already running" for a lock that is not
// this user's instance.
TEST_F(DesktopInstance, ARuntimeFolderThatIsNotOursEndsTheStartWithOneLine) {
    const auto log = desktop.bus->folder() / "first.log";
    auto first = startQuillbox(log);
    ASSERT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    const fs::path cases = desktop.bus->folder() / "cases";
    const fs::path victim = cases / "victim.txt";
    const fs::path runtime = cases / "run";
    struct Case {
        const char* name;
        // Makes the runtime folder (or TMPDIR) of the case in `variables`;
        // false when this user cannot make it.
        std::function<bool(std::map<std::string, std::string>& variables)> make;
        std::string says;
    };
    const auto asRuntime = [&](std::map<std::string, std::string>& variables) {
        variables["XDG_RUNTIME_DIR"] = runtime.string();
        fs::create_directories(runtime / "quillbox");
        fs::permissions(runtime, fs::perms::owner_all);
        fs::permissions(runtime / "quillbox", fs::perms::owner_all);
    };
    pid_t foreignHolder = -1;
    const std::vector<Case> table = {
        {"XDG_RUNTIME_DIR a regular file",
         [&](auto& variables) {
             variables["XDG_RUNTIME_DIR"] = victim.string();
             return true;
         },
         "The runtime folder " + victim.string() + " cannot be used: it is not a folder."},
        {"no XDG_RUNTIME_DIR and a TMPDIR that is a regular file",
         [&](auto& variables) {
             variables.erase("XDG_RUNTIME_DIR");
             variables["TMPDIR"] = victim.string();
             return true;
         },
         "The temporary directory for the runtime folder cannot be used: "},
        {"a runtime folder of user 65534",
         [&](auto& variables) {
             asRuntime(variables);
             fs::remove(runtime / "quillbox");
             return ::geteuid() == 0 && ::chown(runtime.c_str(), 65534, 65534) == 0;
         },
         "The runtime folder " + runtime.string() + " cannot be used: user 65534 owns it."},
        {"a quillbox folder of user 65534",
         [&](auto& variables) {
             asRuntime(variables);
             return ::geteuid() == 0 && ::chown((runtime / "quillbox").c_str(), 65534, 65534) == 0;
         },
         "The application's runtime folder " + (runtime / "quillbox").string() + " cannot be used: user 65534 owns it."},
        {"a quillbox folder that is a link",
         [&](auto& variables) {
             asRuntime(variables);
             fs::remove(runtime / "quillbox");
             fs::create_directory_symlink(runtimeFolder(), runtime / "quillbox");
             return true;
         },
         "The application's runtime folder " + (runtime / "quillbox").string() + " cannot be used: it is a symbolic link."},
        {"an instance lock that is a link to a file of ours",
         [&](auto& variables) {
             asRuntime(variables);
             fs::create_symlink(victim, runtime / "quillbox" / "instance.lock");
             return true;
         },
         "open: a symbolic link, not followed"},
        {"an instance lock held by a process of user 65534",
         [&](auto& variables) {
             asRuntime(variables);
             if (::geteuid() != 0) return false;
             foreignHolder = holdAsAnotherUser(runtime / "quillbox" / "instance.lock");
             return foreignHolder > 0;
         },
         "is held by process "},
    };
    const std::vector<std::vector<std::string>> launches = {{}, {"--fn-guard-selftest"}, {"--capture-selftest", "0.2"}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cases);
        fs::create_directories(cases);
        { std::ofstream(victim) << "the user's own file"; }
        fs::permissions(victim, fs::perms(0644));
        auto variables = environment;
        if (!c.make(variables)) {
            std::cout << "skipped (cannot be made by this user): " << c.name << "\n";
            continue;
        }
        for (const auto& launch : launches) {
            SCOPED_TRACE(launch.empty() ? "the normal start" : launch.front());
            const Answer answer = run(launch, variables, desktop.bus->folder());
            EXPECT_EQ(answer.status, 1) << answer.errors;
            EXPECT_EQ(answer.output, "");
            const std::string line = "quillbox: not started: the instance lock is unavailable: ";
            EXPECT_TRUE(answer.errors.starts_with(line)) << answer.errors;
            EXPECT_NE(answer.errors.find(c.says), std::string::npos) << answer.errors;
            EXPECT_EQ(std::count(answer.errors.begin(), answer.errors.end(), '\n'), 1) << answer.errors;
            EXPECT_EQ(answer.errors.find("already running"), std::string::npos) << answer.errors;
            EXPECT_EQ(test::readText(victim), "the user's own file");
            EXPECT_EQ(test::modeOf(victim), 0644u) << "a link's target is not narrowed";
            if (!fs::is_symlink(runtime / "quillbox")) {
                EXPECT_FALSE(fs::exists(runtime / "quillbox" / "automation.sock"));
            }
            EXPECT_TRUE(fs::exists(runtimeFolder() / "automation.sock")) << "the first's socket stays";
            EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19)) << "the first's key map stays";
        }
        if (foreignHolder > 0) {
            ::kill(foreignHolder, SIGKILL);
            ::waitpid(foreignHolder, nullptr, 0);
            foreignHolder = -1;
        }
    }
    fs::remove_all(cases);

    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    const auto exit = first->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_NE(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19)) << "put back by its own quit";
}

// Under a umask that leaves new files readable to all, after a take and
// after the quit, every folder of ours is 0700 and every file 0600; what an
// older build left open is narrowed at launch, with one line.
TEST_F(DesktopInstance, WhatATakeLeavesInTheUsersFoldersIsTheirsAlone) {
    if (!fs::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    test::ScopedUmask umask(022);
    fs::create_directories(dataFolder() / "audio");
    { std::ofstream(dataFolder() / "phrases.json") << "[]"; }
    for (const auto& [path, mode] : {std::pair{dataFolder(), 0755}, {dataFolder() / "audio", 0755},
                                     {dataFolder() / "phrases.json", 0644}})
        fs::permissions(path, fs::perms(mode));

    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "modes.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
    desktop.focus(*fields, "line", "AXTextField");
    dictateSample(log);
    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s)) << test::readText(log);
    const auto wav = newestRow("audio_path");
    ASSERT_TRUE(wav);
    EXPECT_TRUE(fs::exists(dataFolder() / *wav)) << *wav << " is relative to the data folder";
    const auto roots = ourFolders(environment);
    EXPECT_EQ(notPrivate(roots), std::vector<std::string>{}) << "while it runs";

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_EQ(notPrivate(roots), std::vector<std::string>{}) << "after the quit";
    for (const char* made : {"quillbox.sqlite", "audio"}) EXPECT_TRUE(fs::exists(dataFolder() / made)) << made;
    EXPECT_TRUE(fs::exists(runtimeFolder() / "instance.lock"));

    const std::string all = test::readText(log);
    const std::string line =
        "made private to the user: 2 folders and 1 file that other users could open (" + dataFolder().string() + ", ";
    EXPECT_NE(all.find(line), std::string::npos) << all;
    EXPECT_EQ(all.find("made private to the user"), all.rfind("made private to the user")) << "one line";
}

// The switches that answer by themselves end before anything is opened or
// touched: with no display, or one that cannot be reached.
TEST(DesktopInstanceSwitches, HelpVersionAndUnknownSwitchesNeedNoDisplay) {
    test::TempDir dir;
    std::map<std::string, std::string> variables = {{"XDG_DATA_HOME", (dir / "data").string()},
                                                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                    {"XDG_CACHE_HOME", (dir / "cache").string()},
                                                    {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                                    {"HOME", (dir / "home").string()}};
    for (const std::string& display : {std::string(), std::string(":987")}) {
        SCOPED_TRACE("DISPLAY=" + display);
        variables["DISPLAY"] = display;
        const Answer help = run({"--help"}, variables, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.output.starts_with("Usage: quillbox [switch]\n")) << help.output;
        EXPECT_NE(help.output.find("\n  --capture-selftest [seconds] "), std::string::npos) << help.output;
        EXPECT_EQ(help.errors, "");

        const Answer version = run({"--version"}, variables, dir.path());
        EXPECT_EQ(version.status, 0);
        EXPECT_TRUE(version.output.starts_with("Quillbox ")) << version.output;
        EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
        EXPECT_EQ(version.errors, "");

        for (const std::vector<std::string>& switches :
             {std::vector<std::string>{"--frobnicate"}, {"--pipeline-selftest", "take.wav", "--frobnicate"}}) {
            const Answer unknown = run(switches, variables, dir.path());
            EXPECT_EQ(unknown.status, 64);
            EXPECT_EQ(unknown.output, "");
            EXPECT_EQ(unknown.errors, "quillbox: unknown switch \"--frobnicate\"\n" + help.output);
        }
        for (const std::vector<std::string>& refused :
             {std::vector<std::string>{"--capture-selftest", "61"}, {"--capture-selftest", "nan"},
              {"--pipeline-selftest", "take.wav", "--cleanup-level", "bogus"}, {"--globe-probe", "nan"},
              {"--hotkey-log", "-5"}, {"--tap-cycle-selftest", "50"}, {"--pill-demo", "bogus"},
              {"--pill-demo", "--pill-slowmo", "1e30"}, {"--pipeline-selftest", "take.wav", "--smart-timeout-ms", ""}}) {
            const Answer answer = run(refused, variables, dir.path());
            EXPECT_EQ(answer.status, 64);
            EXPECT_EQ(answer.output, "");
            EXPECT_EQ(answer.errors, "quillbox: " + refused[refused.size() - 2] + " does not take \"" +
                                         refused.back() + "\"\n" + help.output);
        }
        for (const auto& folder : ourFolders(variables)) EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

}  // namespace
}  // namespace quillbox
