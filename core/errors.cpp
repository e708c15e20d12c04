// Error reporting by message id (see core/errors.h).
//
// Divisions: the built-in texts; the message table loaded from krbin\kre.kbn; building the
// report texts; the reports; the error dialog; the message box, file-name helper and the
// debug-log sink. All texts are Shift-JIS bytes, written here as escapes with the text beside
// them.
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data_files.h"
#include "core/editor_launch.h"
#include "core/object_tree.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"

std::atomic<uint8_t> QuitFlag;
const char* ErrorDialogTitle = "KORINE Debug Info.";
ErrorLocationRecord ErrorLocation = {nullptr, 1};
uint8_t ErrorDialogShown;
uint8_t ErrorDialogDebugSwitch;
uint32_t ErrorDialogOwner;
char LocatedErrorText[ERROR_TEXT_SIZE];
char ErrorReportText[ERROR_TEXT_SIZE];
ScriptLocationSource ErrorScriptLocation = {nullptr};
DialogCursorHooks ErrorDialogCursor = {nullptr, nullptr};

namespace {

// --- built-in texts -----------------------------------------------------------------------------

struct BuiltInMessage {
    int32_t id;
    const char* text;  // Shift-JIS
};

// 100000: the licence information shown by "/info" and when the script compiler is missing.
const char LICENCE_TEXT[] =
    // ■ライセンスについて
    "\x81\xA1\x83\x89\x83" "C\x83Z\x83\x93\x83X\x82\xC9\x82\xC2\x82\xA2\x82\xC4\n\n"
    "[Ogg Vorbis]\n"
    "Copyright (c) 2002-2008 Xiph.org Foundation\n\n"
    "Redistribution and use in source and binary forms, with or without modification, are "
    "permitted provided that the following conditions are met:\n"
    "- Redistributions of source code must retain the above copyright notice, this list of "
    "conditions and the following disclaimer.\n"
    "- Redistributions in binary form must reproduce the above copyright notice, this list of "
    "conditions and the following disclaimer in the documentation and/or other materials "
    "provided with the distribution.\n"
    "- Neither the name of the Xiph.org Foundation nor the names of its contributors may be "
    "used to endorse or promote products derived from this software without specific prior "
    "written permission.\n\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY "
    "EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF "
    "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE "
    "FOUNDATION OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, "
    "EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF "
    "SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) "
    "HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR "
    "TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS "
    "SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n\n"
    "[libpng]\n"
    "Copyright (c) 1998-2008 Glenn Randers-Pehrson\n"
    "Copyright (c) 1996-1997 Andreas Dilger\n"
    "Copyright (c) 1995-1996 Guy Eric Schalnat, Group 42, Inc.\n\n"
    "The PNG Reference Library is supplied \"AS IS\". The Contributing Authors and Group 42, "
    "Inc. disclaim all warranties, expressed or implied, including, without limitation, the "
    "warranties of merchantability and of fitness for any purpose. The Contributing Authors and "
    "Group 42, Inc. assume no liability for direct, indirect, incidental, special, exemplary, or "
    "consequential damages, which may result from the use of the PNG Reference Library, even if "
    "advised of the possibility of such damage.\n"
    "Permission is hereby granted to use, copy, modify, and distribute this source code, or "
    "portions hereof, for any purpose, without fee, subject to the following restrictions:\n"
    "1. The origin of this source code must not be misrepresented.\n"
    "2. Altered versions must be plainly marked as such and must not be misrepresented as being "
    "the original source.\n"
    "3. This Copyright notice may not be removed or altered from any source or altered source "
    "distribution.\n\n"
    "[zlib 1.2.3]\n"
    "(C) 1995-2005 Jean-loup Gailly and Mark Adler\n\n"
    "This software is provided 'as-is', without any express or implied warranty. In no event "
    "will the authors be held liable for any damages arising from the use of this software.\n"
    "Permission is granted to anyone to use this software for any purpose, including commercial "
    "applications, and to alter it and redistribute it freely, subject to the following "
    "restrictions:\n"
    "1. The origin of this software must not be misrepresented; you must not claim that you "
    "wrote the original software. If you use this software in a product, an acknowledgment in "
    "the product documentation would be appreciated but is not required.\n"
    "2. Altered source versions must be plainly marked as such, and must not be misrepresented "
    "as being the original software.\n"
    "3. This notice may not be removed or altered from any source distribution.\n";

const BuiltInMessage BUILT_IN_MESSAGES[] = {
    {MSG_LICENCE, LICENCE_TEXT},
    // メモリ不足です。
    {100010, "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC5\x82\xB7\x81" "B"},
    // [%s]ファイルを\n読み込めませんでした。
    {104010, "[%s]\x83t\x83@\x83" "C\x83\x8B\x82\xF0\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B"},
    // メモリ不足のため[%s]ファイルを\n読み込めませんでした。
    {104030, "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xCC\x82\xBD\x82\xDF[%s]\x83t\x83@\x83" "C\x83\x8B\x82\xF0\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B"},
    // [%s]ファイルが\n存在しません。
    {104060, "[%s]\x83t\x83@\x83" "C\x83\x8B\x82\xAA\n\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "B"},
    // パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s
    {104100, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B\x92\x86\x82\xC9\x94j\x91\xB9\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\nPacFile = %s\nFile = %s"},
    // フォルダの数が多すぎます。
    {104110, "\x83t\x83H\x83\x8B\x83_\x82\xCC\x90\x94\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "B"},
    // フォルダの階層が深すぎます。
    {104111, "\x83t\x83H\x83\x8B\x83_\x82\xCC\x8AK\x91w\x82\xAA\x90[\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "B"},
    // パックファイル仕様が現在の仕様と一致しません。\n\n[%s]
    {104120, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B\x8E" "d\x97l\x82\xAA\x8C\xBB\x8D\xDD\x82\xCC\x8E" "d\x97l\x82\xC6\x88\xEA\x92v\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "B\n\n[%s]"},
    // パックファイルを同時に扱えるのは %d 個までです。
    {104130, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xAF\x8E\x9E\x82\xC9\x88\xB5\x82\xA6\x82\xE9\x82\xCC\x82\xCD %d \x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B"},
    // パックファイル内に含まれるファイルが、合計 %d 個を超えました。
    {104140, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B\x93\xE0\x82\xC9\x8A\xDC\x82\xDC\x82\xEA\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x81" "A\x8D\x87\x8Cv %d \x8C\xC2\x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B"},
    // パックファイル内のファイル\n[%s]が\n重複しています。
    {104150, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B\x93\xE0\x82\xCC\x83t\x83@\x83" "C\x83\x8B\n[%s]\x82\xAA\n\x8F" "d\x95\xA1\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B"},
    // メモリ不足により\n[%s]ファイルを展開出来ませんでした。
    {106010, "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\n[%s]\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93W\x8AJ\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B"},
    // [内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。
    {900040, "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83o\x83" "b\x83t\x83@\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\n[%s]\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93W\x8AJ\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B"},
    // [内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。
    {901040, "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8B[%s]\x82\xAA\n\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B"},
};

// [内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。
const char WRONG_ID_TEXT[] =
    "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xB6\x8E\x9A\x97\xF1\x82\xCC"
    "\x8Ew\x92\xE8\x83~\x83X\x82\xC5\x82\xB7\x81" "B\n\x83V\x83X\x83" "e\x83\x80\x8AJ\x94\xAD"
    "\x8E\xD2\x82\xDC\x82\xC5\x82\xA8\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\x82\xAD\x82\xBE"
    "\x82\xB3\x82\xA2\x81" "B";

// [対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n
const char LOCATION_PREFIX[] =
    "[\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B]\n%s\n\n[\x8F\xEA\x8F\x8A]\n%d \x8Ds\x96\xDA"
    "\n\n[\x93\xE0\x97" "e]\n\n";

// krbin\kre.kbn, read through the data-file layer.
const char MESSAGE_FILE_NAME[] = "krbin\\kre.kbn";

// --- the message table from kre.kbn ---------------------------------------------------------

enum : size_t { MESSAGE_SLOTS = 256, MESSAGE_FILE_HEADER = 16 };

struct ErrorMessageSlot {
    uint32_t id;       // message id as stored in the file
    const char* text;  // NUL-terminated text inside the loaded file data
};
struct ErrorMessageTableRecord {
    ErrorMessageSlot slots[MESSAGE_SLOTS];  // texts start as the empty text
    size_t count;                           // slots filled from the file, 0..256
    uint8_t* fileData;                      // the loaded file, kept for the rest of the run
};
ErrorMessageTableRecord ErrorMessageTable;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void ClearMessageTable() {
    for (ErrorMessageSlot& slot : ErrorMessageTable.slots) slot = {0, ""};
    ErrorMessageTable.count = 0;
}

// --- building the report texts ------------------------------------------------------------------

// The script file name as a format argument: the prefix is itself used as a format later, so
// every "%" in the name is doubled and shows as one.
void EscapePercent(char* out, size_t size, const char* name) {
    size_t n = 0;
    for (const char* p = name; *p && n + 2 < size; ++p) {
        if (*p == '%') out[n++] = '%';
        out[n++] = *p;
    }
    out[n] = 0;
}

// Appends text to LocatedErrorText after its first `used` bytes, cut at a character boundary.
void AppendLocated(size_t used, const char* text) {
    const FormatArg arg = MakeFormatArg(text);
    SafeFormatArgs(LocatedErrorText + used, sizeof LocatedErrorText - used, "%s", &arg, 1);
}

void FinishReport(const FormatArg* args, size_t count) {
    SafeFormatArgs(ErrorReportText, sizeof ErrorReportText, LocatedErrorText, args, count);
    ShowErrorDialog(ErrorReportText);
}

void RunEditorForLocation(void*) { OpenErrorLocationInEditor(); }

}  // namespace

// --- the message table --------------------------------------------------------------------------

int ParseErrorMessageFile(const uint8_t* data, size_t size) {
    ClearMessageTable();
    if (!data || size < MESSAGE_FILE_HEADER) return -1;
    uint64_t count = ReadU32(data + 8);
    size_t take = count < MESSAGE_SLOTS ? size_t(count) : MESSAGE_SLOTS;
    size_t pos = MESSAGE_FILE_HEADER;
    for (size_t i = 0; i < take; ++i) {
        if (size - pos < 4) break;
        const uint8_t* text = data + pos + 4;
        const void* end = memchr(text, 0, size - pos - 4);
        if (!end) break;
        ErrorMessageTable.slots[i] = {ReadU32(data + pos), reinterpret_cast<const char*>(text)};
        pos = size_t(static_cast<const uint8_t*>(end) - data) + 1;
        ErrorMessageTable.count = i + 1;
    }
    if (ErrorMessageTable.count < take) {  // the records run past the end of the file
        ClearMessageTable();
        return -1;
    }
    return 0;
}

int LoadErrorMessageTable() {
    DataFile file = {};
    if (OpenDataFile(&file, MESSAGE_FILE_NAME, 1, 1) != DATA_FILE_LOADED) return -1;
    if (ParseErrorMessageFile(file.data, file.size) != 0) {
        free(file.data);
        ReportEngineErrorFormatted(MSG_FILE_UNREADABLE, 1, MESSAGE_FILE_NAME);
        return -1;
    }
    free(ErrorMessageTable.fileData);
    ErrorMessageTable.fileData = file.data;
    return 0;
}

void ResetErrorReporting() {
    ClearMessageTable();
    free(ErrorMessageTable.fileData);
    ErrorMessageTable.fileData = nullptr;
    ErrorDialogShown = 0;
    ErrorLocation = {nullptr, 1};
    LocatedErrorText[0] = 0;
    ErrorReportText[0] = 0;
}

const char* LookUpErrorMessage(int32_t id) {
    for (const BuiltInMessage& m : BUILT_IN_MESSAGES)
        if (m.id == id) return m.text;
    for (size_t i = 0; i < ErrorMessageTable.count; ++i)
        if (ErrorMessageTable.slots[i].id == uint32_t(id)) return ErrorMessageTable.slots[i].text;
    return WRONG_ID_TEXT;
}

// --- building the texts and reporting -----------------------------------------------------------

const char* BuildLocatedErrorText(int32_t id, uint8_t fatal) {
    ErrorLocation = {nullptr, 1};
    const char* text = LookUpErrorMessage(id);
    const char* file = nullptr;
    int32_t line = 1;
    size_t used = 0;
    LocatedErrorText[0] = 0;
    if (ErrorScriptLocation.CurrentLocation && ErrorScriptLocation.CurrentLocation(&file, &line) &&
        file) {
        char escaped[1024];
        EscapePercent(escaped, sizeof escaped, file);
        const FormatArg args[] = {MakeFormatArg(escaped), MakeFormatArg(line)};
        used = SafeFormatArgs(LocatedErrorText, sizeof LocatedErrorText, LOCATION_PREFIX, args, 2);
        ErrorLocation = {file, line};
    }
    AppendLocated(used, text);
    QuitFlag = fatal;
    return LocatedErrorText;
}

const char* BuildErrorText(int32_t id, uint8_t fatal) {
    ErrorLocation = {nullptr, 1};
    LocatedErrorText[0] = 0;
    AppendLocated(0, LookUpErrorMessage(id));
    QuitFlag = fatal;
    return LocatedErrorText;
}

void ReportScriptErrorArgs(int32_t id, uint8_t fatal, const FormatArg* args, size_t count) {
    BuildLocatedErrorText(id, fatal);
    FinishReport(args, count);
}

void ReportEngineErrorArgs(int32_t id, uint8_t fatal, const FormatArg* args, size_t count) {
    BuildErrorText(id, fatal);
    FinishReport(args, count);
}

void ReportScriptError(int32_t id, uint8_t fatal) { ReportScriptErrorArgs(id, fatal, nullptr, 0); }

void ReportEngineError(int32_t id, uint8_t fatal) { ReportEngineErrorArgs(id, fatal, nullptr, 0); }

// --- the terminal copy ----------------------------------------------------------------------------

// Every report the engine shows goes to standard error as well, so a game started from a terminal
// or a launcher leaves a trace of what went wrong. One block per report: a line "krengine: " and
// the caption, the report's lines in UTF-8, then a blank line.
namespace {
void WriteReportToTerminal(const char* caption, const char* text) {
    std::string block = "krengine: ";
    block += Cp932ToUtf8(caption != nullptr ? caption : "");
    block += '\n';
    block += Cp932ToUtf8(text);
    block += "\n\n";
    fwrite(block.data(), 1, block.size(), stderr);
    fflush(stderr);
}
}  // namespace

// --- the error dialog ---------------------------------------------------------------------------

void ShowErrorDialog(const char* text) {
    if (ErrorDialogShown) return;
    ErrorDialogShown = 1;
    static char dialogText[ERROR_TEXT_SIZE];  // the text the dialog shows, kept while it is open
    const FormatArg arg = MakeFormatArg(text);
    SafeFormatArgs(dialogText, sizeof dialogText, "%s", &arg, 1);
    WriteReportToTerminal(ErrorDialogTitle, dialogText);
    if (!Platform) return;  // no backend yet: nothing can be shown
    const uint8_t cursor = ErrorDialogCursor.ShowForDialog ? ErrorDialogCursor.ShowForDialog() : 0;
    PlatformErrorDialog dialog = {};
    dialog.title = ErrorDialogTitle;
    dialog.report = dialogText;
    // Without the debug switch there is no edit button; with it, the button is usable only
    // when the report named a script file.
    dialog.edit_button = !ErrorDialogDebugSwitch ? 0 : ErrorLocation.file ? 2 : 1;
    dialog.owner = ErrorDialogOwner;
    dialog.on_edit = RunEditorForLocation;
    dialog.user = nullptr;
    Platform->ErrorDialog(&dialog);
    if (ErrorDialogCursor.RestoreAfterDialog) ErrorDialogCursor.RestoreAfterDialog(cursor);
}

void OpenErrorLocationInEditor() {
    if (ErrorLocation.file) OpenScriptInEditor(ErrorLocation.file, ErrorLocation.line);
}

// --- message box, file names, debug log -----------------------------------------------------------

int ShowMessageBoxArgs(const char* caption, const char* format, const FormatArg* args,
                       size_t count) {
    char text[1024];
    SafeFormatArgs(text, sizeof text, format, args, count);
    WriteReportToTerminal(caption, text);
    if (!Platform) return KR_IDOK;
    return Platform->MessageBox(0, text, caption ? caption : "", KR_MB_SYSTEMMODAL);
}

int GetFileNamePart(char* out, const char* path) {
    out[0] = 0;
    if (!path || !path[0]) return 0;
    const char* name = path;
    for (const char* p = path; *p; p += ShiftJisCharBytes(p)) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    if (!name[0]) return 0;
    const FormatArg arg = MakeFormatArg(name);
    SafeFormatArgs(out, 261, "%s", &arg, 1);
    return 1;
}

void DebugLog(const char* prefix, const char* format, ...) {}
