// Writer of compiled error-message files (see error_message_writer.h).
#include "tests/support/error_message_writer.h"

namespace {
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> WriteErrorMessageFile(const std::vector<ErrorMessageEntry>& messages,
                                           int64_t countOverride) {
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
