// Writer of compiled error-message files (see error_message_writer.h).
#include "tests/support/error_message_writer.h"

#include <cstring>

#include "platform/posix/text_conv.h"

namespace {
// Appends v as four little-endian bytes, low byte first, so 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> WriteErrorMessageFile(const std::vector<ErrorMessageEntry>& messages,
                                           int64_t countOverride) {
    // Leaves the first 8 header bytes zero. The count goes at offset 8 and a zero word at 12, so
    // records start at offset 16, where ErrorMessagesIn begins its walk.
    std::vector<uint8_t> out(8, 0);
    PutU32(&out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(messages.size()));
    PutU32(&out, 0);
    for (const ErrorMessageEntry& m : messages) {
        PutU32(&out, m.first);
        out.insert(out.end(), m.second.begin(), m.second.end());
        out.push_back(0);
    }
    return out;
}

bool ErrorMessagesInCp932(const std::vector<Utf8ErrorMessage>& messages,
                          std::vector<ErrorMessageEntry>* out) {
    // Cleared first, so out never keeps entries from an earlier call.
    out->clear();
    for (const Utf8ErrorMessage& m : messages) {
        std::string text;
        if (Utf8ToCp932(m.text, strlen(m.text), &text) != 0) return false;
        out->emplace_back(m.id, std::move(text));
    }
    return true;
}

std::vector<ErrorMessageEntry> ErrorMessagesIn(const std::vector<uint8_t>& file) {
    std::vector<ErrorMessageEntry> messages;
    size_t pos = 16;
    // A whole 4-byte id is needed; a trailing fragment shorter than four bytes gives no record.
    while (pos + 4 <= file.size()) {
        uint32_t id;
        // memcpy avoids an unaligned read, since pos follows text of any length.
        memcpy(&id, &file[pos], 4);
        const uint8_t* text = file.data() + pos + 4;
        const void* nul = memchr(text, 0, file.size() - pos - 4);
        const uint8_t* end = nul != nullptr ? static_cast<const uint8_t*>(nul) : file.data() + file.size();
        messages.emplace_back(id, std::string(text, end));
        if (nul == nullptr) break;
        // The next record starts just past the NUL: with an id at 16, text "ab" at 20..21 and the
        // NUL at 22, the next id is at 23.
        pos = static_cast<size_t>(end - file.data()) + 1;
    }
    return messages;
}

std::set<uint32_t> ErrorMessageIdsIn(const std::vector<uint8_t>& file) {
    std::set<uint32_t> ids;
    for (const ErrorMessageEntry& m : ErrorMessagesIn(file)) ids.insert(m.first);
    return ids;
}
