// Writes compiled error-message files (krbin\kre.kbn) for tests and the sample game.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One message: id and Shift-JIS text (without terminator).
using ErrorMessageEntry = std::pair<uint32_t, std::string>;

// One message as written in C++ source: id and UTF-8 text.
struct Utf8ErrorMessage {
    uint32_t id;
    const char* text;
};

// The messages with their texts converted to CP932, as a game's file holds them. false when a
// text has a character without a CP932 form (out then holds the messages before it).
bool ErrorMessagesInCp932(const std::vector<Utf8ErrorMessage>& messages,
                          std::vector<ErrorMessageEntry>* out);

// The file image: 8 unread bytes, u32 record count, 4 unread bytes, then each record as u32 id
// and NUL-terminated text. countOverride, when not negative, is written as the record count
// instead of the real one (to build lying files).
std::vector<uint8_t> WriteErrorMessageFile(const std::vector<ErrorMessageEntry>& messages,
                                           int64_t countOverride = -1);

// The records a (possibly damaged) file still holds, walked one by one without trusting its
// count; a last record without its terminator keeps the text up to the end of the file.
std::vector<ErrorMessageEntry> ErrorMessagesIn(const std::vector<uint8_t>& file);
// The ids of those records.
std::set<uint32_t> ErrorMessageIdsIn(const std::vector<uint8_t>& file);
