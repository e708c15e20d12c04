// The error-message file (kre.kbn): a table taken from it keeps every text inside the file with
// its terminator, or the file is refused whole.
#include "core/errors.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/script_builders.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy outlives the lookups below, which may return pointers into it.
    const std::vector<uint8_t> file(data, data + size);
    int rc = ParseErrorMessageFile(file.data(), file.size());
    // The parser may return only 0 or -1, whether the file is taken or refused.
    KR_FUZZ_CHECK(rc == 0 || rc == -1);
    const char* begin = reinterpret_cast<const char*>(file.data());
    const char* end = begin + file.size();
    // The ids found in the file plus three fixed ids are looked up, so ids the table may lack are
    // also tried. Each lookup must still yield a text.
    std::set<uint32_t> ids = ErrorMessageIdsIn(file);
    ids.insert({100010u, 104010u, 900030u});
    for (uint32_t id : ids) {
        const char* text = LookUpErrorMessage(static_cast<int32_t>(id));
        KR_FUZZ_CHECK(text != nullptr);
        // Texts lying outside the buffer are not checked here. A text inside it must meet a NUL
        // before the buffer ends.
        if (text >= begin && text < end) KR_FUZZ_CHECK(std::memchr(text, 0, static_cast<size_t>(end - text)) != nullptr);
    }
    ResetErrorReporting();
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    KbnGame game;
    AddTestGameDefaults(&game);
    seeds->push_back(WriteErrorMessageFile(game.errorMessages));
    std::vector<ErrorMessageEntry> many;
    // 300 entries with ids 100000, 100010, ... 102990 build a large table whose texts carry format
    // specifiers.
    for (uint32_t i = 0; i < 300; i++) many.push_back({100000 + 10 * i, "text %s %d number " + std::to_string(i)});
    seeds->push_back(WriteErrorMessageFile(many));
    // A small table with an empty text and a non-ASCII text, written with the writer's extra
    // argument 5.
    seeds->push_back(WriteErrorMessageFile({{101000, ""}, {101010, "\x82\xa0\x5c"}}, 5));
}
