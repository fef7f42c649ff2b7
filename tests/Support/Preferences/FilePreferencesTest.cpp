/*
 * Runs the file-backed preference store against real files in a temporary folder and checks both
 * what the store returns and the bytes left on disk. Most tests share a fixture that supplies the
 * path, a listing of the files moved aside and an executor that queues the observers' callbacks.
 * Edits from outside are imitated by writing the file and calling reloadIfChangedOutside directly,
 * so a test that listens goes edit, reload, drain, check. Stores are closed by inner scopes where
 * the next one must read from disk. Failed saves are produced by lowering the file size limit of
 * the whole process.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferencesFileFormat.hpp"
#include "support/HostileFiles.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;

namespace {

// "preferences.json.corrupt-" and a UTC time such as 20261215T032735Z.
bool isCorruptName(const std::string& name) {
    const std::string prefix = "preferences.json.corrupt-";
    const std::string shape = "ddddddddTddddddZ";  // d: a digit
    // The length is compared first, so the loop below can index the stamp without running past its
    // end. The prefix has 25 characters and the shape 16, so only names of 41 characters go on.
    if (name.size() != prefix.size() + shape.size() || !name.starts_with(prefix)) return false;
    const std::string stamp = name.substr(prefix.size());
    for (std::size_t index = 0; index < shape.size(); ++index) {
        // The cast matters for bytes from 0x80 up: as a signed char they are negative, and isdigit
        // is undefined for negative values other than EOF. Only the shape is checked, so
        // 99999999T999999Z would pass as well.
        bool ok = shape[index] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[index])) != 0
                                      : stamp[index] == shape[index];
        if (!ok) return false;
    }
    return true;
}

// GoogleTest builds a new fixture object for each test, so no test sees files or queued callbacks
// of another.
class FilePreferencesTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / "preferences.json"; }

    // Files next to the preferences file that were moved aside.
    std::vector<fs::path> movedAside() const { return movedAsideIn(dir.path()); }
    static std::vector<fs::path> movedAsideIn(const fs::path& folder) {
        // Directory order is unspecified, so callers either expect a single entry or sort what
        // they read. Subfolders are not searched.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("preferences.json.corrupt-")) found.push_back(entry.path());
        return found;
    }

    test::TempDir dir;
    // Callbacks of observers wait here until drain is called, which lets a test check that none is
    // pending before it runs them.
    ManualExecutor executor;
};

}  // namespace

TEST_F(FilePreferencesTest, ValuesSurviveReopeningWithTheirTypes) {
    // The values are picked for what a trip through JSON could lose: the 64-bit extremes do not
    // both fit a double, 2.0 could come back as the integer 2, the four bytes hold a NUL and
    // invalid UTF-8, and a key named like the data marker could be taken for data.
    PreferenceDictionary values{
        {"flag", false},
        {"count", std::numeric_limits<std::int64_t>::min()},
        {"big", std::numeric_limits<std::int64_t>::max()},
        {"whole real", 2.0},
        {"real", 0.1},
        {"empty", ""},
        {"text", "Grüße \"quoted\"\n"},
        {"bytes", PreferenceData{std::string("\0\x01\xfe\xff", 4)}},
        {"empty data", PreferenceData{}},
        {"$data", "a key that looks like the marker"},
        {"tree", PreferenceArray{PreferenceDictionary{{"$data", PreferenceData{"x"}}, {"$$", 1}},
                                 PreferenceArray{}, PreferenceDictionary{}}},
    };
    {
        // The writing store must be gone before the next one opens, because stores open on one
        // file share their values and the second would then prove nothing about the file.
        FilePreferences p(file());
        for (const auto& [key, value] : values) p.set(key, value);
    }
    FilePreferences reopened(file());
    for (const auto& [key, value] : values) EXPECT_EQ(reopened.object(key), value) << key;
    // Decodes the file without a store, so that an error hidden by the store's own reading would
    // still show.
    EXPECT_EQ(decodePreferencesFile(readFile(file())), values);
}

TEST_F(FilePreferencesTest, WritesTheDocumentedFormatWithMode0600) {
    {
        FilePreferences p(file());
        p.set("recordingMode", "toggle");
        p.set("dictationShortcut", PreferenceData{R"({"keyCode":49})"});
        // A key that begins with a dollar sign is written with one more, so "$odd" becomes "$$odd"
        // and cannot be mistaken for a marker such as "$data".
        p.set("$odd", PreferenceArray{1, 1.5});
    }
    // Keys come out sorted by byte, which puts "$$odd" first although it was set last. Data is
    // Base64 under "$data": the 14 bytes of the shortcut give 20 characters, the last one padding.
    EXPECT_EQ(readFile(file()),
              "{\n"
              "  \"$$odd\": [\n"
              "    1,\n"
              "    1.5\n"
              "  ],\n"
              "  \"dictationShortcut\": {\n"
              "    \"$data\": \"eyJrZXlDb2RlIjo0OX0=\"\n"
              "  },\n"
              "  \"recordingMode\": \"toggle\"\n"
              "}\n");
    // The word struct is required, since the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // nobody else may do either.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FilePreferencesTest, ReadsAFileWrittenByHand) {
    // Unlike the store's own output, this text is unsorted and not indented. Reading undoes the
    // escapes at every depth: "e30=" becomes the two bytes {} and the nested "$$weird" becomes
    // "$weird".
    writeFileAtomically(file(), R"({"soundsEnabled": false, "hiFiPillSize": 2, "scale": 1.25,
        "shortcut": {"$data": "e30="}, "roles": {"body": "Inter", "$$weird": true}, "apps": ["a", "b"]})");
    FilePreferences p(file());
    EXPECT_EQ(p.storedBool("soundsEnabled"), false);
    EXPECT_EQ(p.integer("hiFiPillSize"), 2);
    EXPECT_EQ(p.real("scale"), 1.25);
    EXPECT_EQ(p.data("shortcut"), PreferenceData{"{}"});
    EXPECT_EQ(p.dictionary("roles"), (PreferenceDictionary{{"body", "Inter"}, {"$weird", true}}));
    EXPECT_EQ(p.array("apps"), (PreferenceArray{"a", "b"}));
}

TEST_F(FilePreferencesTest, AFileThatCannotBeParsedIsMovedAsideAndLogged) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL, where a plain literal would end at the first one
    // and leave a valid file. The large number is 2^64 - 1, while a signed 64-bit integer ends at
    // 2^63 - 1. In "to\xffgle" the escape ends before g, which is no hexadecimal digit.
    const std::string contents[] = {
        "{ \"recordingMode\": ",                     // not JSON
        "[\"recordingMode\"]",                        // not an object
        R"({"recordingMode": null})",                 // no such value
        R"({"shortcut": {"$data": "not base64!"}})",  // bad data
        R"({"shortcut": {"$data": 7}})",              // bad data
        R"({"$unknown": 1})",                         // unknown marker
        R"({"modifiers": 18446744073709551615})",     // beyond 64-bit signed
        // Not wholly valid: what the parser would stop before, or take in.
        "{\"recordingMode\": \"toggle\"}\0{\"soundsEnabled\": false}"s,  // a NUL after a value
        "{\"recordingMode\": \"toggle\",\0 \"soundsEnabled\": false}"s,  // a NUL inside
        "{\"recordingMode\": \"toggle\"}\n\0\0\0\0"s,                  // NULs at the end
        R"({"recordingMode": "toggle"} {"soundsEnabled": false})",  // a second value
        R"({"recordingMode": "toggle"}garbage)",                    // bytes after the value
        "{\"recordingMode\": \"to\xffgle\"}",                      // invalid UTF-8 in a string
        "{\"recordingMode\": \"toggle\"}\xc3",                     // invalid UTF-8 after the value
    };
    for (const std::string& text : contents) {
        SCOPED_TRACE(testing::PrintToString(text));
        // Clears what the round before moved aside, so that exactly one such file can be expected
        // below.
        for (const auto& path : movedAside()) fs::remove(path);
        writeFileAtomically(file(), text);
        LogCapture capture;
        {
            FilePreferences p(file());
            EXPECT_EQ(p.object("recordingMode"), std::nullopt);
            // The path stays empty after the move; a new file appears only with the next write.
            EXPECT_FALSE(fs::exists(file()));
            auto aside = movedAside();
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(isCorruptName(aside[0].filename().string())) << aside[0];
            // The bytes are compared in full, so the user can still recover everything from the
            // file set aside, NULs and invalid UTF-8 included.
            EXPECT_EQ(readFile(aside[0]), text);
            EXPECT_TRUE(capture.contains("preferences", "moved it aside to " + aside[0].string()));

            p.set("recordingMode", "toggle");
            EXPECT_EQ(readFile(aside[0]), text);
        }
        // The first store has closed by now, so this one has to read the newly written file.
        EXPECT_EQ(FilePreferences(file()).string("recordingMode"), "toggle");
    }
}

TEST_F(FilePreferencesTest, AnEarlierFileMovedAsideIsNeverReplaced) {
    // Neither text is JSON, so each opening moves a file aside. Both moves can fall within one
    // second, where names stamped to the second would be equal; the second move must then find
    // another name instead of replacing the first file.
    writeFileAtomically(file(), "first");
    { FilePreferences p(file()); }
    writeFileAtomically(file(), "second");
    { FilePreferences p(file()); }
    std::vector<std::string> kept;
    for (const auto& path : movedAside()) kept.push_back(readFile(path));
    // Sorted because the folder may list the two files in either order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
}

TEST_F(FilePreferencesTest, AFileThatCannotBeReadIsNeverOverwritten) {
    fs::create_symlink(file(), file());  // opening a symlink loop fails, even for root
    LogCapture capture;
    FilePreferences p(file());
    EXPECT_TRUE(capture.contains("preferences", "cannot read preferences file"));
    // The store keeps working from memory but may not write: what lies at the path was never read,
    // so a save could destroy settings nobody has seen.
    p.set("recordingMode", "toggle");
    EXPECT_EQ(p.string("recordingMode"), "toggle");  // kept in memory
    // On a readable store this could delete the file, as it does for a suite below; here the link
    // has to survive it.
    p.removeAll();
    // is_symlink examines the link itself, whereas a check that follows it would fail on the loop.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_TRUE(movedAside().empty());
    EXPECT_TRUE(capture.contains("preferences", "not saved"));
}

TEST_F(FilePreferencesTest, HostileFilesAreMovedAsideAndTheStoreStartsAfresh) {
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        // Each kind gets a folder of its own, so the count of files moved aside below covers this
        // kind alone.
        fs::path folder = dir / std::to_string(static_cast<int>(hostile.kind));
        fs::create_directories(folder);
        fs::path path = folder / "preferences.json";
        // When this returns false the kind is skipped, not counted as a failure.
        if (!test::makeHostile(hostile.kind, path, maxPreferencesFileBytes, R"({"recordingMode": ")", R"("})",
                          "recordingMode"))
            continue;
        LogCapture capture;
        // Opening, reading, writing and closing all happen inside the call, so a hang in any of
        // them is covered.
        test::expectPromptReturn(path, [&] {
            FilePreferences p(path);
            EXPECT_EQ(p.object("recordingMode"), std::nullopt);
            p.set("recordingMode", "toggle");
        });
        auto aside = movedAsideIn(folder);
        // A failed ASSERT leaves the whole test, so the kinds after it are not tried; going on
        // would index an empty list.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(capture.contains("preferences", "moved it aside to " + aside[0].string()));
        // The link is what is set aside, never the device it points to.
        if (hostile.kind == test::Hostile::devZeroSymlink) {
            EXPECT_TRUE(fs::is_symlink(aside[0]));
        }
        EXPECT_EQ(decodePreferencesFile(readFile(path)), (PreferenceDictionary{{"recordingMode", "toggle"}}));
    }
}

TEST_F(FilePreferencesTest, ASymlinkToARegularFileIsReadAndWrittenThrough) {
    fs::create_directories(dir / "dotfiles");
    writeFileAtomically(dir / "dotfiles/preferences.json", R"({"recordingMode": "hold"})");
    // Renaming a new file onto this path would replace the link and leave the target with its old
    // value, so a save has to resolve the link first.
    fs::create_symlink(dir / "dotfiles/preferences.json", file());
    {
        FilePreferences p(file());
        EXPECT_EQ(p.string("recordingMode"), "hold");
        p.set("recordingMode", "toggle");
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(decodePreferencesFile(readFile(dir / "dotfiles/preferences.json")),
              (PreferenceDictionary{{"recordingMode", "toggle"}}));
}

TEST(PreferencesFileFormat, NestingPastSixtyFourLevelsIsRefused) {
    // The outer object is the first level.
    EXPECT_EQ(decodePreferencesFile(test::nestedArrays(63, "k")).size(), 1u);
    // The object counts as level 1, so 63 arrays inside it reach level 64 and are accepted, while
    // 64 arrays reach level 65 and are refused.
    EXPECT_THROW(decodePreferencesFile(test::nestedArrays(64, "k")), PreferencesFormatError);
}

TEST_F(FilePreferencesTest, OutsideEditsAnnounceTheKeysWhoseValuesDiffer) {
    FilePreferences p(file());
    p.set("a", 1);
    p.set("b", 2);
    p.set("c", 3);
    std::vector<std::vector<std::string>> heard;
    auto observation = p.observeAll([&](const std::vector<std::string>& keys) { heard.push_back(keys); }, executor);
    // The observer was added after the three writes, so anything pending here could only come from
    // the store taking its own file for an edit from outside.
    p.reloadIfChangedOutside();  // our own writes are no outside change
    EXPECT_EQ(executor.pending(), 0u);

    // Against the values in memory, a is equal, b goes from 2 to 5, c is missing and d is new. The
    // observer is called once with b, c and d, and a is left out.
    writeFileAtomically(file(), R"({"a": 1, "b": 5, "d": 4})");
    p.reloadIfChangedOutside();
    EXPECT_EQ(p.integer("b"), 5);
    EXPECT_EQ(p.object("c"), std::nullopt);
    executor.drain();
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"b", "c", "d"}}));

    // An edit in place, keeping the inode.
    { std::ofstream(file(), std::ios::trunc) << R"({"a": 1, "b": 5, "d": 40})"; }
    p.reloadIfChangedOutside();
    executor.drain();
    // Stops the test before heard[1] is read from a list that is too short.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], std::vector<std::string>{"d"});

    // A deleted file counts as one without values, so each key still held is announced; c went
    // with the first edit and is not named again.
    fs::remove(file());
    p.reloadIfChangedOutside();
    executor.drain();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2], (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(p.object("a"), std::nullopt);
}

TEST_F(FilePreferencesTest, AnOutsideEditThatCannotBeParsedKeepsAndRewritesTheValues) {
    FilePreferences p(file());
    p.set("recordingMode", "toggle");
    // The callback fails the test if it ever runs. It would only be queued at first, which is why
    // the drain at the end is needed: without it a wrong announcement would go unnoticed.
    auto observation = p.observeAll([](const std::vector<std::string>&) { FAIL() << "nothing changed"; }, executor);
    LogCapture capture;
    // The text ends after a comma, so it is no complete object and its "hold" must not be taken
    // over.
    writeFileAtomically(file(), R"({"recordingMode": "hold",)");
    p.reloadIfChangedOutside();
    EXPECT_EQ(p.string("recordingMode"), "toggle");
    ASSERT_EQ(movedAside().size(), 1u);
    EXPECT_EQ(readFile(movedAside()[0]), R"({"recordingMode": "hold",)");
    EXPECT_TRUE(capture.contains("preferences", "moved it aside"));
    // Once the bad file is out of the way, the store writes its values from memory, so the path
    // holds a valid file again without any call to set.
    EXPECT_EQ(decodePreferencesFile(readFile(file())), (PreferenceDictionary{{"recordingMode", "toggle"}}));
    executor.drain();
}

TEST_F(FilePreferencesTest, AFileCaughtEmptyWhileAnEditorRewritesItInPlaceIsReadWhenTheWriteEnds) {
    FilePreferences p(file());
    p.set("recordingMode", "toggle");
    std::vector<std::vector<std::string>> heard;
    auto observation = p.observeAll([&](const std::vector<std::string>& keys) { heard.push_back(keys); }, executor);
    {
        // The editor has truncated the file and not yet written it.
        std::ofstream editor(file(), std::ios::trunc);
        // The file has no bytes at this moment. That is handled apart from text that cannot be
        // parsed: the values stay, nothing is moved aside and nothing is announced.
        p.reloadIfChangedOutside();
        EXPECT_EQ(p.string("recordingMode"), "toggle");
        EXPECT_TRUE(movedAside().empty());
        editor << R"({"recordingMode": "hold"})";
    }
    // The scope above has closed the stream, so all its text is in the file by now. Only this
    // reload may announce the key, hence the single entry expected below.
    p.reloadIfChangedOutside();
    EXPECT_EQ(p.string("recordingMode"), "hold");
    EXPECT_TRUE(movedAside().empty());
    executor.drain();
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"recordingMode"}}));
}

TEST_F(FilePreferencesTest, StoresOnOneFileShareTheirValues) {
    FilePreferences first(file());
    // The extra dot spells the same file differently, so sharing cannot rest on comparing the path
    // texts as given.
    FilePreferences second(dir.path() / "." / "preferences.json");
    int heard = 0;
    auto observation = second.observe("key", [&](const std::string&) { ++heard; }, executor);
    // A write through one store reaches the values and the observers of the other without a
    // reload.
    first.set("key", 1);
    EXPECT_EQ(second.integer("key"), 1);
    executor.drain();
    EXPECT_EQ(heard, 1);
}

TEST_F(FilePreferencesTest, SuitesAreFilesOfTheirOwnAndRemovingOneDeletesIt) {
    FilePreferences p(file());
    p.set("remapFnKey", false);
    // A suite lives in the folder "suites" beside the main file, named after the suite. The same
    // key holds opposite values in the two files, so a mix-up would show.
    auto scratch = p.suite("org.quillbox.emulation-selftest");
    scratch->set("remapFnKey", true);
    fs::path suiteFile = dir / "suites/org.quillbox.emulation-selftest.json";
    EXPECT_EQ(decodePreferencesFile(readFile(suiteFile)), (PreferenceDictionary{{"remapFnKey", true}}));
    EXPECT_EQ(decodePreferencesFile(readFile(file())), (PreferenceDictionary{{"remapFnKey", false}}));
    scratch->removeAll();
    EXPECT_FALSE(fs::exists(suiteFile));
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(FilePreferencesTest, TheDefaultFileIsInTheApplicationConfigFolder) {
    // The override outlasts the store, so it is cleared once the store has closed. The checks in
    // between are EXPECT, which do not leave the test, so the clearing is reached even if one
    // fails.
    Paths::setOverride(Paths::Base::config, dir.path());
    {
        FilePreferences p;
        EXPECT_EQ(p.path(), dir / "Quillbox/preferences.json");
        p.set("SetupPresented", true);
    }
    Paths::clearOverrides();
    EXPECT_EQ(decodePreferencesFile(readFile(dir / "Quillbox/preferences.json")),
              (PreferenceDictionary{{"SetupPresented", true}}));
}

TEST(PreferencesFileFormat, Base64RoundTripsAndRefusesMalformedText) {
    // Lengths 0 to 4 cover each kind of ending: one byte left over needs two padding signs, two
    // need one, and three fill a group exactly.
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("foob"), std::string("\0\xff\x10", 3)})
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encodeBase64("fooba"), "Zm9vYmE=");
    // In turn: a length that is no multiple of four, a padding sign too many, a group with a
    // single character (6 bits, less than a byte), padding in the middle, a line break, and a
    // character outside the alphabet.
    for (std::string_view bad : {"Zm9", "Zm9v=", "Z===", "Zm=v", "Zm9v\n", "Zm9*"})
        EXPECT_THROW(decodeBase64(bad), PreferencesFormatError) << bad;
}

namespace {

// Files this process writes may grow to `bytes` only while it lives (a write
// past it fails with EFBIG instead of raising SIGXFSZ), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The signal is ignored before the limit drops, because its default action ends the
        // process. The destructor goes the other way round and lifts the limit first.
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit is lowered. A process may raise that again up to the hard limit,
        // whereas a lowered hard limit could not be restored without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    // A copy would restore the old limit and signal handler a second time, possibly while another
    // object still needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

std::size_t linesContaining(const LogCapture& capture, std::string_view text) {
    std::size_t count = 0;
    for (const LogLine& line : capture.lines())
        if (line.category == "preferences" && line.message.find(text) != std::string::npos) ++count;
    return count;
}

}  // namespace

TEST_F(FilePreferencesTest, FailedSavesKeepTheValuesAreToldOnceAndTheNextWriteSavesThemAll) {
    FilePreferences p(file());
    p.set("recordingMode", "toggle");
    // This one value is four times the limit of 1024 bytes, so a save fails as long as either key
    // holding it is among the values.
    const std::string big(4096, 'x');
    LogCapture capture;
    {
        FileSizeLimit limit(1024);
        p.set("first", big);
        p.set("second", big);
        // The removal fails to save too, since both large values are still held. The file
        // therefore keeps "recordingMode" although memory no longer has it.
        p.remove("recordingMode");
    }
    // Three saves failed in a row, but the log tells it once.
    EXPECT_EQ(linesContaining(capture, "could not save preferences"), 1u);
    EXPECT_EQ(p.string("first"), big);
    EXPECT_EQ(decodePreferencesFile(readFile(file())), (PreferenceDictionary{{"recordingMode", "toggle"}}));
    // The one entry is the preferences file itself, so a failed save has cleaned up whatever it
    // had begun to write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file is left";

    // The limit is back to normal, so this write saves the whole set of values: both large ones
    // that failed before, and the removal as well.
    p.set("third", true);
    EXPECT_EQ(decodePreferencesFile(readFile(file())),
              (PreferenceDictionary{{"first", big}, {"second", big}, {"third", true}}));
    EXPECT_EQ(linesContaining(capture, "saved to " + file().string() + " again"), 1u);
}
