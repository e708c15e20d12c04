// Expression assembler: byte emitters and the text-form parser.
#include "tests/support/expr_asm.h"

#include <cstdlib>
#include <cstring>

// Each instruction is the opcode, the length's low byte then high byte, and then length operand
// bytes, so Raw(0x42, {05}, 1) gives 42 01 00 05. Op passes a null operand with length 0, which
// inserts nothing.
ExprAsm& ExprAsm::Raw(uint8_t opcode, const void* operand, uint16_t length) {
    bytes.push_back(opcode);
    bytes.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    const uint8_t* p = static_cast<const uint8_t*>(operand);
    bytes.insert(bytes.end(), p, p + length);
    return *this;
}

ExprAsm& ExprAsm::Op(char opcode) { return Raw(static_cast<uint8_t>(opcode), nullptr, 0); }

// Little-endian operand of the given width.
static void PutLittleEndian(uint8_t* out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

ExprAsm& ExprAsm::Int8(int8_t value) {
    uint8_t b = static_cast<uint8_t>(value);
    return Raw('B', &b, 1);
}

ExprAsm& ExprAsm::Int16(int16_t value) {
    uint8_t b[2];
    PutLittleEndian(b, static_cast<uint16_t>(value), 2);
    return Raw('W', b, 2);
}

ExprAsm& ExprAsm::Int32(int32_t value) {
    uint8_t b[4];
    PutLittleEndian(b, static_cast<uint32_t>(value), 4);
    return Raw('I', b, 4);
}

ExprAsm& ExprAsm::Int64(int64_t value) {
    uint8_t b[8];
    PutLittleEndian(b, static_cast<uint64_t>(value), 8);
    return Raw('L', b, 8);
}

ExprAsm& ExprAsm::Int(int64_t value) {
    // Picks the narrowest form that holds the value: 100 stays 'B', 200 misses the int8 range and
    // becomes 'W' C8 00, and 70000 becomes 'I'.
    if (value >= INT8_MIN && value <= INT8_MAX) return Int8(static_cast<int8_t>(value));
    if (value >= INT16_MIN && value <= INT16_MAX) return Int16(static_cast<int16_t>(value));
    if (value >= INT32_MIN && value <= INT32_MAX) return Int32(static_cast<int32_t>(value));
    return Int64(value);
}

ExprAsm& ExprAsm::Real(double value) {
    uint64_t bits;
    // Copies the double's bit pattern and writes it low byte first, like the integer forms.
    std::memcpy(&bits, &value, 8);
    uint8_t b[8];
    PutLittleEndian(b, bits, 8);
    return Raw('F', b, 8);
}

ExprAsm& ExprAsm::Str(const std::string& text, char delimiter) {
    std::string operand;
    operand += delimiter;
    operand += text;
    operand += delimiter;
    // The operand length counts both delimiters, so "abc" gives a length of 5.
    return Raw('M', operand.data(), static_cast<uint16_t>(operand.size()));
}

// The variable opcodes share one operand: a sigil byte and the u16 variable number.
static ExprAsm& VariableOp(ExprAsm& a, char opcode, int32_t var, char sigil) {
    // Only the low 16 bits of var are written: var 300 with '$' gives 24 2C 01.
    uint8_t b[3] = {static_cast<uint8_t>(sigil), static_cast<uint8_t>(var & 0xFF),
                    static_cast<uint8_t>((var >> 8) & 0xFF)};
    return a.Raw(static_cast<uint8_t>(opcode), b, 3);
}

ExprAsm& ExprAsm::Var(int32_t var, char sigil) { return VariableOp(*this, 'H', var, sigil); }
ExprAsm& ExprAsm::Sub(int32_t var, char sigil) { return VariableOp(*this, 'V', var, sigil); }
ExprAsm& ExprAsm::Ref(int32_t var, char sigil) { return VariableOp(*this, 'v', var, sigil); }
ExprAsm& ExprAsm::End() { return Op(')'); }

ExprAsm& ExprAsm::Append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

// ---- Text form.

static bool ParseInteger(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Refuses trailing characters, so "12x" is not read as 12.
    if (*end != '\0') return false;
    *out = v;
    return true;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#7F" or "#42:05FF": a raw opcode with optional hexadecimal operand bytes.
static bool ParseRaw(ExprAsm& a, const std::string& body) {
    size_t colon = body.find(':');
    std::string op = body.substr(0, colon);
    // The opcode must be exactly two hex digits: "#7F" passes, while "#7" and "#7FF" fail.
    if (op.size() != 2 || HexValue(op[0]) < 0 || HexValue(op[1]) < 0) return false;
    uint8_t opcode = static_cast<uint8_t>(HexValue(op[0]) * 16 + HexValue(op[1]));
    std::vector<uint8_t> operand;
    if (colon != std::string::npos) {
        std::string hex = body.substr(colon + 1);
        // Operand digits must come in pairs, so an odd count is refused. "#42:" gives an empty
        // operand, the same as "#42".
        if (hex.size() % 2 != 0) return false;
        for (size_t i = 0; i < hex.size(); i += 2) {
            int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
            if (hi < 0 || lo < 0) return false;
            operand.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
    }
    a.Raw(opcode, operand.data(), static_cast<uint16_t>(operand.size()));
    return true;
}

// One token without operand text of its own (numbers, variables, operators, raw bytes).
static bool EmitToken(ExprAsm& a, const std::string& tok) {
    // A lone character from this list is an operator. This is checked before the prefixed forms,
    // so "S" is the operator while "I5" takes the integer path.
    static const char* kOperators = "Rsi+-*/%AO^&|=!><ZS,)";
    // tok is never empty, because AssembleExpr skips spaces before cutting a token.
    char head = tok[0];
    std::string rest = tok.substr(1);
    int64_t v = 0;
    if (tok.size() == 1 && std::strchr(kOperators, head) != nullptr) {
        a.Op(head);
        return true;
    }
    if (head == '#') return ParseRaw(a, rest);
    if (head == 'F') {
        char* end = nullptr;
        double d = std::strtod(rest.c_str(), &end);
        // "F" with nothing after it, or with trailing text such as "F1.5x", is refused.
        if (rest.empty() || *end != '\0') return false;
        a.Real(d);
        return true;
    }
    // Every remaining form needs a decimal integer after its letter, and the switch checks the
    // range per width: "B-128" passes and "B128" fails.
    if (!ParseInteger(rest, &v)) return false;
    switch (head) {
    case 'B': if (v < INT8_MIN || v > INT8_MAX) return false; a.Int8(static_cast<int8_t>(v)); return true;
    case 'W': if (v < INT16_MIN || v > INT16_MAX) return false; a.Int16(static_cast<int16_t>(v)); return true;
    case 'I': if (v < INT32_MIN || v > INT32_MAX) return false; a.Int32(static_cast<int32_t>(v)); return true;
    case 'L': a.Int64(v); return true;
    // Variable numbers must fit the u16 operand that VariableOp writes.
    case 'H': if (v < 0 || v > 65535) return false; a.Var(static_cast<int32_t>(v)); return true;
    case 'V': if (v < 0 || v > 65535) return false; a.Sub(static_cast<int32_t>(v)); return true;
    case 'v': if (v < 0 || v > 65535) return false; a.Ref(static_cast<int32_t>(v)); return true;
    default: return false;
    }
}

std::vector<uint8_t> AssembleExpr(const std::string& text, std::string* error) {
    ExprAsm a;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Checked before the text is split at spaces, so any token starting with 'M' is a literal,
        // and "M5" reads '5' as its delimiter.
        if (text[i] == 'M') {
            // A literal runs from its delimiter to the next one, spaces included.
            if (i + 1 >= text.size()) {
                if (error) *error = "literal without delimiter";
                return {};
            }
            char d = text[i + 1];
            // The search for the closing delimiter starts after the opening one. For `M"ab" I1` at
            // i=0, d is '"', close is 4, the text is "ab" and scanning resumes at 5.
            size_t close = text.find(d, i + 2);
            if (close == std::string::npos) {
                if (error) *error = "unterminated literal at " + std::to_string(i);
                return {};
            }
            a.Str(text.substr(i + 2, close - i - 2), d);
            i = close + 1;
            continue;
        }
        // Only a plain space separates tokens; a tab stays inside the token and makes it bad.
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string tok = text.substr(i, end - i);
        if (!EmitToken(a, tok)) {
            if (error) *error = "bad token '" + tok + "'";
            return {};
        }
        i = end;
    }
    // Reached only when every token was accepted; an earlier error returns an empty vector even if
    // tokens were already emitted.
    return a.bytes;
}
