// The clipboard commands, the CSV commands, the input dialog and message-box command and the
// registry read; the installation of every OS command handler.
#include "host/os_commands.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/cursor.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "window_context.h"

namespace {

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

bool LeadByte(uint8_t c) { return ShiftJisLeadBytes[c] != 0; }
bool TrailByte(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Bytes of the character at text[i]: 2 for a lead byte followed by a byte that can follow one,
// else 1. A stray lead byte therefore never swallows a comma, a quote or a line end.
size_t CharBytes(const char* text, size_t i, size_t length) {
    return LeadByte(static_cast<uint8_t>(text[i])) && i + 1 < length && TrailByte(static_cast<uint8_t>(text[i + 1]))
               ? 2
               : 1;
}

uint32_t MainWindowHandle() { return WindowContextTable[0] != nullptr ? WindowContextTable[0]->hwnd : 0; }

// Stores a number into an integer or real variable; other types store nothing.
void StoreNumber(const DecodedArgument* out, int64_t value) {
    const ScriptVariable* v = FindVariable(out->referenceVariable);
    if (v == nullptr) return;
    if (v->type == VARIABLE_INTEGER) SetIntegerElement(out->referenceVariable, out->referenceElement, value);
    if (v->type == VARIABLE_REAL) SetRealElement(out->referenceVariable, out->referenceElement, static_cast<double>(value));
}

// The CSV scanner shared by both commands. field is called for every field the read command
// stores; the count follows the count command's rule over the same text.
struct CsvScan {
    std::vector<std::string> fields;
    int64_t count = 0;
};

void ScanCsv(const char* text, size_t length, CsvScan* scan) {
    std::string field;
    bool inDouble = false, inSingle = false, atFieldStart = true, lineUsed = false;
    auto add = [&](const char* p, size_t n) {
        if (field.size() + n <= CSV_FIELD_LIMIT) field.append(p, n);
    };
    for (size_t i = 0; i < length;) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            i += (c == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
            scan->fields.push_back(field);
            if (lineUsed) scan->count++;
            field.clear();
            inDouble = false;  // the single-quote state goes on into the next line
            atFieldStart = true;
            lineUsed = false;
            continue;
        }
        size_t n = CharBytes(text, i, length);
        if (n == 1 && c == ',' && !inDouble && !inSingle) {
            scan->fields.push_back(field);
            scan->count++;
            field.clear();
            atFieldStart = true;
            lineUsed = true;
            i++;
            continue;
        }
        if (n == 1 && atFieldStart && (c == ' ' || c == '\t')) {
            i++;
            continue;
        }
        if (n == 1 && c == '"') inDouble = !inDouble;
        if (n == 1 && c == '\'') inSingle = !inSingle;
        add(text + i, n);
        atFieldStart = false;
        lineUsed = true;
        i += n;
    }
    scan->fields.push_back(field);  // the part after the last line end; dropped by the callers
}

// Reads a CSV file named by argument 1 through the data-file layer. false when it cannot be
// read (reported by that layer).
bool ReadCsvFile(std::string* text) {
    std::string name;
    if (!PrepareOsPath(ArgText(Arg(1)), &name) || name.empty()) return false;
    DataFile file{};
    if (OpenDataFile(&file, name.c_str(), 1, 1) != DATA_FILE_LOADED) return false;
    text->assign(reinterpret_cast<const char*>(file.data), file.size);
    free(file.data);
    return true;
}

}  // namespace

std::vector<std::string> SplitCsvFields(const char* text, size_t length) {
    std::string withEnd(text, length);
    withEnd += "\r\n";
    CsvScan scan;
    ScanCsv(withEnd.data(), withEnd.size(), &scan);
    scan.fields.pop_back();  // empty: the text ends with the appended line end
    return scan.fields;
}

int64_t CountCsvFields(const char* text, size_t length) {
    CsvScan scan;
    ScanCsv(text, length, &scan);
    return scan.count;
}

std::string FilterClipboardText(const char* text) {
    std::string out;
    size_t length = strnlen(text, CLIPBOARD_READ_LIMIT);
    for (size_t i = 0; i < length;) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (LeadByte(c)) {
            // A lead byte whose second byte is cut off (or is no second byte) is dropped.
            if (CharBytes(text, i, length) == 2) {
                out.append(text + i, 2);
                i += 2;
            } else {
                i++;
            }
            continue;
        }
        if (c >= 32) out += static_cast<char>(c);
        i++;
    }
    return out;
}

int32_t MapBoxAnswer(uint32_t buttons, int32_t answer) {
    if (buttons == KR_MB_OK || buttons == KR_MB_OKCANCEL) {
        return answer == KR_IDOK ? 1 : answer == KR_IDCANCEL ? 2 : 0;
    }
    return answer == KR_IDYES ? 1 : answer == KR_IDNO ? 2 : answer == KR_IDCANCEL ? 3 : 0;
}

int CmdSetClipboardText() {
    if (DecodeArguments(SLOT_SET_CLIPBOARD) != 0) return -1;
    if (Arg(1) == nullptr || Arg(2) == nullptr) return 0;
    Platform->SetClipboardText(ArgText(Arg(2)));
    return 0;
}

int CmdGetClipboardText() {
    if (DecodeArguments(SLOT_GET_CLIPBOARD) != 0) return -1;
    if (Arg(1) == nullptr) return 0;
    char* text = Platform->GetClipboardText();
    if (text == nullptr) return 1;  // nothing there: the thread waits for the next frame
    std::string kept = FilterClipboardText(text);
    free(text);
    const DecodedArgument* out = Arg(2);
    if (out != nullptr) SetStringElement(out->referenceVariable, out->referenceElement, kept.c_str());
    return 0;
}

int CmdReadCsv() {
    if (DecodeArguments(SLOT_READ_CSV) != 0) return -1;
    std::string text;
    if (!ReadCsvFile(&text)) return 1;
    const DecodedArgument* out = Arg(2);
    if (out == nullptr) return 0;
    std::vector<std::string> fields = SplitCsvFields(text.data(), text.size());
    for (size_t i = 0; i < fields.size() && i < INT32_MAX; i++) {
        SetStringElement(out->referenceVariable, static_cast<int32_t>(i), fields[i].c_str());
    }
    return 0;
}

int CmdCountCsvFields() {
    if (DecodeArguments(SLOT_COUNT_CSV) != 0) return -1;
    if (Arg(2) == nullptr) return 0;
    std::string text;
    if (!ReadCsvFile(&text)) return 1;
    const DecodedArgument* out = Arg(3);
    if (out != nullptr) {
        SetIntegerElement(out->referenceVariable, out->referenceElement, CountCsvFields(text.data(), text.size()));
    }
    return 0;
}

int CmdInputDialog() {
    if (DecodeArguments(SLOT_INPUT_DIALOG) != 0) return -1;
    const char* caption = ArgText(Arg(1));
    const char* prompt = ArgText(Arg(2));
    const DecodedArgument* button = Arg(12);
    if (Arg(17) != nullptr) {
        ShowCursorForBox();
        std::vector<char> answer(INPUT_ANSWER_SIZE, '\0');
        const DecodedArgument* limit = Arg(18);
        int64_t maxLength = limit != nullptr ? limit->value : 0;
        if (maxLength < 0 || maxLength >= static_cast<int64_t>(INPUT_ANSWER_SIZE)) maxLength = 0;
        PlatformInputDialog dialog = {MainWindowHandle(), caption, prompt, ArgText(Arg(10)),
                                      static_cast<int32_t>(maxLength), answer.data(),
                                      static_cast<uint32_t>(answer.size())};
        // A dialog that cannot be shown stores nothing and stops the thread for this frame, so
        // the script can tell "unavailable" from "confirmed".
        if (Platform->InputTextDialog == nullptr || Platform->InputTextDialog(&dialog) != 1) return 1;
        if (button != nullptr) StoreNumber(button, 1);
        const DecodedArgument* text = Arg(11);
        if (text != nullptr) SetStringElement(text->referenceVariable, text->referenceElement, answer.data());
        return 0;
    }
    uint32_t buttons = Arg(16) != nullptr ? KR_MB_YESNOCANCEL
                       : Arg(15) != nullptr ? KR_MB_YESNO
                       : Arg(14) != nullptr ? KR_MB_OKCANCEL
                                            : KR_MB_OK;
    uint32_t style = buttons;
    const DecodedArgument* defaultButton = Arg(19);
    if (defaultButton != nullptr && defaultButton->value == 2) style |= KR_MB_DEFBUTTON2;
    if (defaultButton != nullptr && defaultButton->value == 3) style |= KR_MB_DEFBUTTON3;
    const DecodedArgument* icon = Arg(20);
    static const uint32_t ICONS[5] = {0, KR_MB_ICONINFO, KR_MB_ICONQUESTION, KR_MB_ICONWARNING, KR_MB_ICONERROR};
    if (icon != nullptr && icon->value >= 1 && icon->value <= 4) style |= ICONS[icon->value];
    ShowCursorForBox();
    int32_t answer = Platform->MessageBox(MainWindowHandle(), prompt, caption, style);
    int32_t mapped = MapBoxAnswer(buttons, answer);
    if (button != nullptr && mapped != 0) StoreNumber(button, mapped);
    return 0;
}

// There is no registry on this system: every read takes the failure path, which clears the
// output (after the same checks of the key path as a real read).
int CmdReadRegistry() {
    if (DecodeArguments(SLOT_READ_REGISTRY) != 0) return -1;
    std::string key = ArgText(Arg(1));
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    static const char* const ROOTS[] = {"HKEY_CLASSES_ROOT\\", "HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\",
                                        "HKEY_USERS\\", "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\",
                                        "HKEY_DYN_DATA\\"};
    bool known = false;
    for (const char* root : ROOTS) {
        if (key.compare(0, strlen(root), root) == 0) known = true;
    }
    const DecodedArgument* out = Arg(3);
    if (!known || out == nullptr) return 0;
    const ScriptVariable* v = FindVariable(out->referenceVariable);
    if (v == nullptr) return 0;
    if (v->type == VARIABLE_STRING) {
        SetStringElement(out->referenceVariable, out->referenceElement, "");
    } else {
        StoreNumber(out, 0);
    }
    return 0;
}

void InstallOsCommands() {
    InstallCommandHandler(SLOT_SET_CLIPBOARD, CmdSetClipboardText);
    InstallCommandHandler(SLOT_GET_CLIPBOARD, CmdGetClipboardText);
    InstallCommandHandler(SLOT_READ_CSV, CmdReadCsv);
    InstallCommandHandler(SLOT_COUNT_CSV, CmdCountCsvFields);
    InstallCommandHandler(SLOT_INPUT_DIALOG, CmdInputDialog);
    InstallCommandHandler(SLOT_FILE_OPERATION, CmdFileOperation);
    InstallCommandHandler(SLOT_FILE_QUERY, CmdFileQuery);
    InstallCommandHandler(SLOT_READ_REGISTRY, CmdReadRegistry);
}
