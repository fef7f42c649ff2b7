// Feeds arbitrary bytes to the spelling CSV reader and the import preview
// built from it. The reader must parse the bytes or refuse them with its own
// message, never crash; what it returns must keep the format's promises.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/Libraries/SpellingCSV.hpp"
#include "ScratchFolder.hpp"

namespace {

const std::filesystem::path& folder() { return quillbox::fuzz::scratchFolder("quillbox-csv-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t records = 0;
    try {
        std::vector<SpellingCSV::Record> parsed = SpellingCSV::parse(bytes);
        records = parsed.size();
        if (records > SpellingCSV::maxRecords) __builtin_trap();
        std::int64_t previousLine = 0;
        for (const SpellingCSV::Record& record : parsed) {
            // Records begin on later lines, and each has a field.
            if (record.line <= previousLine || record.fields.empty()) __builtin_trap();
            previousLine = record.line;
        }
    } catch (const SpellingCSV::Invalid& error) {
        if (error.message().empty()) __builtin_trap();
    }

    // No library file: the preview has a row for every data record, or a problem.
    FileVocabulary words(folder() / "dictionary.json");
    SpellingImportPreview preview = words.importPreview(bytes);
    if (preview.problem ? !preview.rows.empty() : preview.rows.size() + 1 != records) __builtin_trap();
    if (preview.canApply() && preview.rulesToAdd().empty()) __builtin_trap();
    return 0;
}
