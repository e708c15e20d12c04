// Writes compiled error-message files (krbin\kre.kbn) for tests and the sample game.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One message: id and Shift-JIS text (without terminator).
using ErrorMessageEntry = std::pair<uint32_t, std::string>;

// The file image: 8 unread bytes, u32 record count, 4 unread bytes, then each record as u32 id
// and NUL-terminated text. countOverride, when not negative, is written as the record count
// instead of the real one (to build lying files).
std::vector<uint8_t> WriteErrorMessageFile(const std::vector<ErrorMessageEntry>& messages,
                                           int64_t countOverride = -1);

// The ids a (possibly damaged) file still names, walked record by record without trusting its
// count.
std::set<uint32_t> ErrorMessageIdsIn(const std::vector<uint8_t>& file);
