// CP932 <-> UTF-8 conversion through iconv. Each thread keeps its own pair of converters, since
// an iconv descriptor carries state and must not be shared between threads.
#include "platform/posix/text_conv.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The two converters of one thread, opened on first use and closed when the thread ends.
struct Converters {
    iconv_t to_utf8 = kNoConverter;    // CP932 -> UTF-8
    iconv_t to_cp932 = kNoConverter;   // UTF-8 -> CP932
    ~Converters() {
        if (to_utf8 != kNoConverter) iconv_close(to_utf8);
        if (to_cp932 != kNoConverter) iconv_close(to_cp932);
    }
};

thread_local Converters converters;

iconv_t Open(iconv_t* slot, const char* to, const char* from) {
    if (*slot == kNoConverter) *slot = iconv_open(to, from);
    if (*slot != kNoConverter) iconv(*slot, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return *slot;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Bytes to skip over one character that does not convert: a lead byte with a proper second
// byte is one unmapped character of two bytes; anything else is one stray byte, so that an
// ASCII byte after a broken lead byte (a cut-off string, a lone 0x81) is kept.
size_t BadCharLength(const char* in, size_t left) {
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (left >= 2 && IsLeadByte(c) && IsTrailByte(static_cast<unsigned char>(in[1]))) return 2;
    return 1;
}

// Runs one iconv step into a stack buffer and appends what it produced. Returns iconv's result
// (with errno) after appending.
size_t Step(iconv_t cd, char** in, size_t* left, std::string* out) {
    char buffer[1024];
    char* put = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, in, left, &put, &room);
    int saved = errno;
    out->append(buffer, static_cast<size_t>(put - buffer));
    errno = saved;
    return r;
}

}  // namespace

std::string Cp932ToUtf8(const char* text, size_t length) {
    std::string out;
    iconv_t cd = Open(&converters.to_utf8, "UTF-8", "CP932");
    if (cd == kNoConverter) {
        // No converter: keep ASCII and mark everything else, so the result stays valid UTF-8.
        for (size_t i = 0; i < length; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
        }
        return out;
    }
    char* in = const_cast<char*>(text);
    size_t left = length;
    while (left > 0) {
        if (Step(cd, &in, &left, &out) != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        size_t skip = errno == EILSEQ ? BadCharLength(in, left) : left;  // EINVAL: cut-off end
        out += "\xEF\xBF\xBD";
        in += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string Cp932ToUtf8(const char* text) {
    return text ? Cp932ToUtf8(text, std::strlen(text)) : std::string();
}

int Utf8ToCp932(const char* text, size_t length, std::string* out) {
    out->clear();
    iconv_t cd = Open(&converters.to_cp932, "CP932", "UTF-8");
    if (cd == kNoConverter) return -1;
    char* in = const_cast<char*>(text);
    size_t left = length;
    while (left > 0) {
        if (Step(cd, &in, &left, out) != static_cast<size_t>(-1)) continue;
        if (errno != E2BIG) return -1;
    }
    return 0;
}
