// The engine's safe printf-style formatter (see core/safe_format.h for the accepted forms).
//
// One parser reads the format; each honoured conversion asks a value source for its value,
// either the typed FormatArg array or a va_list. Numbers are rendered with snprintf from a
// format this file builds itself, so no outside text ever reaches the C library as a format.
#include "core/safe_format.h"

#include <cstdio>
#include <cstring>

namespace {

// Output buffer that never overruns and remembers how much it holds.
struct OutText {
    char* out;
    size_t size;    // capacity including the terminator, at least 1
    size_t length;  // bytes written so far
    bool full;      // a byte was refused: later bytes are dropped too
};

bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Appends n bytes; on overflow the text is cut so that no Shift-JIS character is split.
void Append(OutText* t, const char* bytes, size_t n) {
    if (t->full) return;
    size_t room = t->size - 1 - t->length;
    size_t take = n < room ? n : room;
    if (take < n) {
        // Cut before a lead byte whose trail byte would not fit.
        size_t i = 0;
        while (i < take) {
            size_t step = IsLeadByte(static_cast<uint8_t>(bytes[i])) && i + 1 < n ? 2 : 1;
            if (i + step > take) break;
            i += step;
        }
        take = i;
        t->full = true;
    }
    memcpy(t->out + t->length, bytes, take);
    t->length += take;
}

// One parsed conversion: "%" flags width .precision length conv.
struct Conversion {
    char flags[6];     // the flag characters as written, NUL-terminated
    int width;         // -1 none
    int precision;     // -1 none
    int lengthBits;    // 0 int, 1 long, 2 long long, 3 size_t, 4 short (va_list source only)
    char conv;         // d i u x X c s f
};

// Parses at p (just after "%"). Returns the bytes consumed after "%", 0 when the sequence is
// not one the formatter honours.
size_t ParseConversion(const char* p, Conversion* c) {
    size_t i = 0, nf = 0;
    while (p[i] && strchr("-+ #0", p[i]) && nf < sizeof(c->flags) - 1) c->flags[nf++] = p[i++];
    c->flags[nf] = 0;
    c->width = -1;
    c->precision = -1;
    c->lengthBits = 0;
    if (p[i] >= '0' && p[i] <= '9') {
        c->width = 0;
        while (p[i] >= '0' && p[i] <= '9') {
            if (c->width > 99) return 0;  // widths beyond 999 are text
            c->width = c->width * 10 + (p[i++] - '0');
        }
    }
    if (p[i] == '.') {
        ++i;
        c->precision = 0;
        while (p[i] >= '0' && p[i] <= '9') {
            if (c->precision > 99) return 0;
            c->precision = c->precision * 10 + (p[i++] - '0');
        }
    }
    if (p[i] == 'h') { c->lengthBits = 4; ++i; }
    else if (p[i] == 'z') { c->lengthBits = 3; ++i; }
    else if (p[i] == 'l') {
        ++i;
        c->lengthBits = 1;
        if (p[i] == 'l') { c->lengthBits = 2; ++i; }
    }
    if (!p[i] || !strchr("diuxXcsf", p[i])) return 0;
    c->conv = p[i];
    return i + 1;
}

// Builds "%<flags><width>.<precision><suffix>" for snprintf.
void BuildSpec(char* spec, size_t size, const Conversion* c, const char* suffix) {
    char w[16] = "", pr[16] = "";
    if (c->width >= 0) snprintf(w, sizeof w, "%d", c->width);
    if (c->precision >= 0) snprintf(pr, sizeof pr, ".%d", c->precision);
    snprintf(spec, size, "%%%s%s%s%s", c->flags, w, pr, suffix);
}

// Renders one value for conversion c. The value's own kind decides how it is read, the
// conversion how it is shown where the two fit together.
void RenderValue(OutText* t, const Conversion* c, const FormatArg* v) {
    char spec[48];
    char buf[1536];  // the longest %f: 309 digits, a sign and a precision of 999
    int n = 0;
    if (v->kind == FORMAT_ARG_TEXT || c->conv == 's') {
        const char* text = v->text ? v->text : "(null)";
        char num[32];
        if (v->kind == FORMAT_ARG_INT) { snprintf(num, sizeof num, "%lld", (long long)v->integer); text = num; }
        if (v->kind == FORMAT_ARG_UINT) { snprintf(num, sizeof num, "%llu", (unsigned long long)v->integer); text = num; }
        if (v->kind == FORMAT_ARG_REAL) { snprintf(num, sizeof num, "%f", v->real); text = num; }
        // Width and precision of %s applied here, so long texts never pass through snprintf.
        size_t len = strlen(text);
        if (c->conv == 's' && c->precision >= 0 && len > size_t(c->precision)) len = c->precision;
        size_t pad = c->width > 0 && size_t(c->width) > len ? c->width - len : 0;
        bool left = strchr(c->flags, '-') != nullptr;
        for (size_t i = 0; !left && i < pad; ++i) Append(t, " ", 1);
        Append(t, text, len);
        for (size_t i = 0; left && i < pad; ++i) Append(t, " ", 1);
        return;
    }
    if (c->conv == 'f') {
        double d = v->kind == FORMAT_ARG_REAL ? v->real
                   : v->kind == FORMAT_ARG_UINT ? double(uint64_t(v->integer)) : double(v->integer);
        BuildSpec(spec, sizeof spec, c, "f");
        n = snprintf(buf, sizeof buf, spec, d);
    } else {
        // Integer conversions; a real value is truncated toward zero within the 64-bit range.
        long long x = v->integer;
        if (v->kind == FORMAT_ARG_REAL) {
            double d = v->real;
            x = d != d ? 0 : d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : (long long)d;
        }
        if (c->conv == 'c') {
            char ch = char(x);
            if (ch == 0) return;  // a NUL would end the report early
            Conversion plain = *c;
            plain.precision = -1;
            BuildSpec(spec, sizeof spec, &plain, "c");
            n = snprintf(buf, sizeof buf, spec, ch);
        } else if (c->conv == 'd' || c->conv == 'i') {
            BuildSpec(spec, sizeof spec, c, "lld");
            n = snprintf(buf, sizeof buf, spec, x);
        } else {
            const char suffix[4] = {'l', 'l', c->conv, 0};
            BuildSpec(spec, sizeof spec, c, suffix);
            unsigned long long u = (unsigned long long)x;
            if (v->narrow) u &= 0xFFFFFFFFull;
            n = snprintf(buf, sizeof buf, spec, u);
        }
    }
    if (n > 0) Append(t, buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// The value sources.
struct ArraySource {
    const FormatArg* args;
    size_t count;
    size_t next;
};

bool NextFromArray(void* source, const Conversion*, FormatArg* out) {
    ArraySource* s = static_cast<ArraySource*>(source);
    if (s->next >= s->count) return false;
    *out = s->args[s->next++];
    return true;
}

struct ListSource {
    va_list values;
};

// Reads the value the conversion and its length modifier name from the va_list.
bool NextFromList(void* source, const Conversion* c, FormatArg* out) {
    ListSource* s = static_cast<ListSource*>(source);
    bool isSigned = c->conv == 'd' || c->conv == 'i';
    *out = FormatArg{};
    if (c->conv == 's') {
        *out = MakeFormatArg(va_arg(s->values, const char*));
    } else if (c->conv == 'f') {
        *out = MakeFormatArg(va_arg(s->values, double));
    } else if (c->lengthBits == 1) {
        *out = isSigned ? MakeFormatArg(va_arg(s->values, long))
                        : MakeFormatArg(va_arg(s->values, unsigned long));
    } else if (c->lengthBits == 2) {
        *out = isSigned ? MakeFormatArg(va_arg(s->values, long long))
                        : MakeFormatArg(va_arg(s->values, unsigned long long));
    } else if (c->lengthBits == 3) {
        *out = MakeFormatArg(va_arg(s->values, size_t));
    } else {
        int x = va_arg(s->values, int);
        if (c->lengthBits == 4) x = isSigned ? int(short(x)) : int(uint16_t(x));
        *out = isSigned || c->conv == 'c' ? MakeFormatArg(x) : MakeFormatArg(unsigned(x));
    }
    return true;
}

using NextValueFn = bool (*)(void* source, const Conversion* c, FormatArg* out);

size_t FormatWith(char* out, size_t size, const char* format, NextValueFn next, void* source) {
    if (!out || size == 0) return 0;
    OutText t = {out, size, 0, false};
    const char* p = format ? format : "";
    while (*p) {
        const char* run = p;
        while (*p && *p != '%') p += IsLeadByte(uint8_t(*p)) && p[1] ? 2 : 1;
        Append(&t, run, size_t(p - run));
        if (!*p) break;
        if (p[1] == '%') {
            Append(&t, "%", 1);
            p += 2;
            continue;
        }
        Conversion c;
        FormatArg value;
        size_t used = ParseConversion(p + 1, &c);
        if (used == 0 || !next(source, &c, &value)) {
            Append(&t, "%", 1);  // not honoured, or no value left: the "%" is text
            ++p;
            continue;
        }
        RenderValue(&t, &c, &value);
        p += 1 + used;
    }
    out[t.length] = 0;
    return t.length;
}

}  // namespace

size_t SafeFormatArgs(char* out, size_t size, const char* format, const FormatArg* args,
                      size_t count) {
    ArraySource s = {args, args ? count : 0, 0};
    return FormatWith(out, size, format, NextFromArray, &s);
}

size_t SafeFormat(char* out, size_t size, const char* format, va_list values) {
    ListSource s;
    va_copy(s.values, values);
    size_t n = FormatWith(out, size, format, NextFromList, &s);
    va_end(s.values);
    return n;
}
