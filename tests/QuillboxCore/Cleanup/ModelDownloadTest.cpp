/*
 * Judges snapshot folders, tells commit hashes from reference names, turns download fractions into
 * log lines and passes tokenizer calls through to a library. The snapshot tests write real files
 * or links into a temporary folder, then hand its listing and its path to the completeness check,
 * so the listing must be taken after the last write. The remaining tests need no network or model
 * either: progress is read back from captured output, and a fake library stands in for the
 * tokenizer.
 */
#include "QuillboxCore/Cleanup/ModelDownload.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an output stream does not. The stream is a temporary, so
// the file is closed and its content written by the end of the statement. Empty content still
// creates a file, of length zero.
void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Names of the top level only, in no particular order. Folders and links are listed under their
// own names, dangling links included, so a name in the list does not prove that there is content
// behind it.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// A file with empty content is not the same as a file left out: the first is listed but has length
// zero. The cases below use both.
struct Snapshot {
    std::vector<std::pair<std::string, std::string>> files;  // name, content
};

// A complete folder has a config and a tokenizer file with content, plus weights. Without an index
// one non-empty safetensors file of any name will do. With an index, the index decides which
// weight files must be there.
TEST(HubDownloaderTest, CompletenessOfASnapshotFolder) {
    const std::string config = R"({"model_type":"test"})";
    // Three tensors in two files, with model-1 named twice. The snapshot needs the two distinct
    // files and nothing more.
    const std::string index2 = R"({"metadata":{},"weight_map":{"a":"model-1.safetensors","b":"model-2.safetensors","c":"model-1.safetensors"}})";
    struct Case {
        const char* name;
        Snapshot snapshot;
        bool complete;
    };
    // The last four cases hold a model.safetensors with content and would pass if there were no
    // index. They show that an index which is empty, unreadable or of the wrong shape makes the
    // snapshot incomplete, with no falling back to the single weight file.
    const std::vector<Case> cases = {
        {"one weight file", {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors", "w"}}}, true},
        {"empty weight file", {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors", ""}}}, false},
        {"no weight file", {{{"config.json", config}, {"tokenizer.json", "{}"}}}, false},
        {"any weight name", {{{"config.json", config}, {"tokenizer.json", "{}"}, {"weights.safetensors", "w"}}}, true},
        {"empty config", {{{"config.json", ""}, {"tokenizer.json", "{}"}, {"model.safetensors", "w"}}}, false},
        {"no tokenizer", {{{"config.json", config}, {"model.safetensors", "w"}}}, false},
        {"index, one shard missing",
         {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors.index.json", index2},
           {"model-1.safetensors", "w"}}},
         false},
        {"index, both shards",
         {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors.index.json", index2},
           {"model-1.safetensors", "w"}, {"model-2.safetensors", "w"}}},
         true},
        {"index, one shard empty",
         {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors.index.json", index2},
           {"model-1.safetensors", "w"}, {"model-2.safetensors", ""}}},
         false},
        {"empty weight map",
         {{{"config.json", config}, {"tokenizer.json", "{}"},
           {"model.safetensors.index.json", R"({"weight_map":{}})"}, {"model.safetensors", "w"}}},
         false},
        {"index not JSON",
         {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors.index.json", "{not json"},
           {"model.safetensors", "w"}}},
         false},
        {"index an empty object",
         {{{"config.json", config}, {"tokenizer.json", "{}"}, {"model.safetensors.index.json", "{}"},
           {"model.safetensors", "w"}}},
         false},
        {"weight map of non-strings",
         {{{"config.json", config}, {"tokenizer.json", "{}"},
           {"model.safetensors.index.json", R"({"weight_map":{"a":1}})"}, {"model.safetensors", "w"}}},
         false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because a shard or an index left over from the case before
        // would change the answer.
        test::TempDir folder;
        for (const auto& [name, content] : c.snapshot.files) write(folder / name, content);
        EXPECT_EQ(HubDownloader::isComplete(listing(folder.path()), folder.path()), c.complete) << c.name;
    }
}

TEST(HubDownloaderTest, OnlyPlainWeightNamesOfTheIndexCount) {
    // Each name points at a file with content, yet outside the folder or
    // not a plain name: the snapshot is incomplete.
    for (const char* name : {"../outside.safetensors", "sub/inner.safetensors", "/abs.safetensors", ".", "..", ""}) {
        test::TempDir root;
        // The snapshot sits one level below the temporary root, so "../outside.safetensors" leads
        // out of the snapshot but stays within the folder that the test owns.
        const fs::path folder = root / "snap";
        write(folder / "config.json", "{}");
        write(folder / "tokenizer.json", "{}");
        write(root / "outside.safetensors", "w");
        write(folder / "sub" / "inner.safetensors", "w");
        // The index entry "a" names this file, which is present and not empty. Only entry "b", the
        // name under test, can make the snapshot incomplete.
        write(folder / "model.safetensors", "w");
        // The name is pasted into the JSON without escaping, so names added to the list must not
        // contain quotes or backslashes.
        write(folder / "model.safetensors.index.json",
              R"({"weight_map":{"a":"model.safetensors","b":")" + std::string(name) + R"("}})");
        EXPECT_FALSE(HubDownloader::isComplete(listing(folder), folder)) << name;
    }
}

TEST(HubDownloaderTest, LinksAreFollowed) {
    test::TempDir root;
    // The two folders are siblings, as a relative link target is resolved from the folder that
    // holds the link: "../blobs/tok" seen from snapshot leads here.
    const fs::path blobs = root / "blobs";
    const fs::path folder = root / "snapshot";
    write(blobs / "tok", "{}");
    write(blobs / "empty", "");
    fs::create_directories(blobs / "folder");
    write(folder / "config.json", "{}");
    write(folder / "model.safetensors", "w");

    fs::create_symlink("../blobs/tok", folder / "tokenizer.json");
    EXPECT_TRUE(HubDownloader::hasContent(folder / "tokenizer.json"));
    EXPECT_TRUE(HubDownloader::isComplete(listing(folder), folder));

    // A folder, a file of length zero and a target that does not exist. The link itself is listed
    // in each case, so the check has to look at what it leads to.
    for (const char* target : {"../blobs/folder", "../blobs/empty", "../blobs/missing"}) {
        // The old link must go first, since create_symlink fails on a name that exists. Removing
        // it leaves the blob it points to alone.
        fs::remove(folder / "tokenizer.json");
        fs::create_symlink(target, folder / "tokenizer.json");
        EXPECT_FALSE(HubDownloader::hasContent(folder / "tokenizer.json")) << target;
        EXPECT_FALSE(HubDownloader::isComplete(listing(folder), folder)) << target;
    }
}

TEST(HubDownloaderTest, CommitHashes) {
    EXPECT_TRUE(HubDownloader::isCommitHash("475b9088d29754a3379866cf5aeb6b41acd313c2"));
    EXPECT_FALSE(HubDownloader::isCommitHash("475b9088d29754a3379866cf5aeB6b41acd313c2"));  // one upper case
    EXPECT_FALSE(HubDownloader::isCommitHash("475b9088d29754a3379866cf5aeb6b41acd313c"));   // 39
    EXPECT_FALSE(HubDownloader::isCommitHash("475b9088d29754a3379866cf5aeb6b41acd313c2a"));  // 41
    // Forty characters again, but "g" is not a hex digit, so the length alone is not enough.
    EXPECT_FALSE(HubDownloader::isCommitHash("475b9088d29754a3379866cf5aeb6b41acd313g2"));
    EXPECT_FALSE(HubDownloader::isCommitHash("main"));
}

TEST(ProgressLoggerTest, WritesEachTenthOnceAndNeverGoesBack) {
    ProgressLogger logger("owner/model");
    testing::internal::CaptureStdout();
    // Fractions are rounded down to a tenth: 0.05 gives 0% and 0.12 gives 10%. Then 0.11 falls in
    // the same tenth and prints nothing, and 0.5 goes straight to 50% without filling in the steps
    // between.
    for (double fraction : {0.05, 0.12, 0.11, 0.5, 1.0}) logger.report(fraction);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[download owner/model] 0%\n[download owner/model] 10%\n[download owner/model] 50%\n"
              "[download owner/model] 100%\n");

    ProgressLogger edges("x/y");
    testing::internal::CaptureStdout();
    // Values outside the range are clamped: -0.5 counts as 0% and 1.5 as 100%. The 0.0 repeats a
    // tenth already written, and 0.999 stays at 90% because it is not rounded up. The final NaN
    // adds nothing after 100%.
    for (double fraction : {-0.5, 0.0, 0.999, 1.5, std::nan("")}) edges.report(fraction);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[download x/y] 0%\n[download x/y] 90%\n[download x/y] 100%\n");

    // A new logger, because the last tenth written is kept per logger. Here NaN comes first and is
    // written as 100%, after which 0.3 would be a step back and prints nothing.
    ProgressLogger notANumber("x/y");
    testing::internal::CaptureStdout();
    notANumber.report(std::nan(""));
    notANumber.report(0.3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[download x/y] 100%\n");
}

TEST(TokenizerBridgeTest, PassesCallsThroughAndNamesAMissingTemplateInTheRuntimesTerms) {
    test::TempDir folder;
    auto library = std::make_shared<FakeTokenizerLibrary>();
    FolderTokenizerLoader loader(library);
    const std::shared_ptr<const Tokenizer> tokenizer = blockingWait(loader.load(folder.path()));
    ASSERT_EQ(library->requests().size(), 1u);
    EXPECT_EQ(library->requests()[0], std::make_pair(folder.path(), true)) << "strict checking";

    const std::vector<int> ids = tokenizer->encode("hello there", false);
    EXPECT_EQ(ids.size(), 2u);
    // The flag adds one id to the two words. The round trip below uses the ids made without it, so
    // the text comes back unchanged.
    EXPECT_EQ(tokenizer->encode("hello there", true).size(), 3u);
    EXPECT_EQ(tokenizer->decode(ids, true), "hello there");
    EXPECT_EQ(tokenizer->convertTokenToId("hello"), ids[0]);
    EXPECT_EQ(tokenizer->convertIdToToken(ids[1]), "there");
    EXPECT_EQ(tokenizer->bosToken(), "<s>");
    EXPECT_EQ(tokenizer->eosToken(), "</s>");
    EXPECT_EQ(tokenizer->unknownToken(), "<unk>");
    EXPECT_FALSE(tokenizer->applyChatTemplate({{ChatMessage::Role::user, "hi"}}, std::nullopt, std::nullopt).empty());

    auto noTemplate = std::make_shared<FakeTokenizerLibrary>(FakeTokenizerLibrary::Script{false, {}, std::nullopt});
    // The loader is a temporary that is gone after this statement, so the tokenizer it returns
    // must be usable without it. Loading succeeds although there is no template; the error comes
    // when one is applied.
    const auto bare = blockingWait(FolderTokenizerLoader(noTemplate).load(folder.path()));
    try {
        bare->applyChatTemplate({{ChatMessage::Role::user, "hi"}}, std::nullopt, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const LanguageModelRuntimeError& error) {
        // The runtime's own error type is expected here, so a caller can recognise a missing
        // template without knowing the tokenizer library's errors.
        EXPECT_EQ(error.kind(), LanguageModelRuntimeError::Kind::missingChatTemplate);
    }

    // Other failures of the library pass through unchanged.
    auto broken = std::make_shared<FakeTokenizerLibrary>(FakeTokenizerLibrary::Script{true, {}, "bad tokenizer.json"});
    try {
        // This failure happens while loading, before there is a tokenizer, and keeps the library's
        // type, kind and message.
        blockingWait(FolderTokenizerLoader(broken).load(folder.path()));
        ADD_FAILURE() << "no error";
    } catch (const TokenizerLibraryError& error) {
        EXPECT_EQ(error.kind(), TokenizerLibraryError::Kind::invalidFiles);
        EXPECT_STREQ(error.what(), "bad tokenizer.json");
    }
}

}  // namespace
}  // namespace quillbox
