// Error reporting by message id: built-in texts, the compiled error-message file, the location
// prefix of script errors, the quit flag, the once-per-run error dialog, the plain system-modal
// message box and the debug-log sink.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/safe_format.h"

// Every report stores its fatal flag here; once set, the frame loop winds the engine down.
// Atomic because the frame thread and the main thread both write and read it.
extern std::atomic<uint8_t> QuitFlag;

// Title of the error dialog; "KORINE Debug Info." until start-up's licence path changes it.
extern const char* ErrorDialogTitle;

// Where the last located report pointed: script file name (or null) and line (1 = none).
struct ErrorLocationRecord {
    const char* file;  // script file name as the script list holds it (Shift-JIS); null = none
    int32_t line;      // source line; 1 when no location was recorded
};
extern ErrorLocationRecord ErrorLocation;
// Set when the error dialog is shown for the first time; never cleared during a run.
extern uint8_t ErrorDialogShown;

// The compiled configuration's debug switch (set by the configuration loader): 1 lets the error
// dialog offer its edit button.
extern uint8_t ErrorDialogDebugSwitch;
// Handle of the main window once start-up created it (the owner of the dialog); 0 none.
extern uint32_t ErrorDialogOwner;

// Sizes of the report texts. Larger than the classic 1024 bytes so that the built-in licence
// text is shown whole; longer reports are cut at a character boundary.
enum : int { ERROR_TEXT_SIZE = 4096 };
// The message text with its location prefix, and the final report with the values formatted in.
extern char LocatedErrorText[ERROR_TEXT_SIZE];
extern char ErrorReportText[ERROR_TEXT_SIZE];

// Message ids this layer reports itself.
enum : int32_t {
    MSG_LICENCE = 100000,
    MSG_OUT_OF_MEMORY = 100010,
    MSG_MISSING_FOLDER = 100230,
    MSG_SPACE_IN_PATH = 100242,
    MSG_FILE_UNREADABLE = 104010,
    MSG_NO_PATH_TEXT = 900020,
    MSG_BUFFER_TOO_SMALL = 900040,
};

// Reports with values (typed, see core/safe_format.h): the message text, prefixed with the
// script location for script errors, is used as a format for the values. Only the conversions
// the engine's own messages use are honoured; any other "%" sequence is printed as text, and a
// conversion never reads a value that was not given.
void ReportScriptErrorArgs(int32_t id, uint8_t fatal, const FormatArg* args, size_t count);
void ReportEngineErrorArgs(int32_t id, uint8_t fatal, const FormatArg* args, size_t count);

template <typename... Values>
inline void ReportScriptErrorFormatted(int32_t id, uint8_t fatal, Values... values) {
    const FormatArg args[] = {MakeFormatArg(values)..., FormatArg{}};
    ReportScriptErrorArgs(id, fatal, args, sizeof...(Values));
}
template <typename... Values>
inline void ReportEngineErrorFormatted(int32_t id, uint8_t fatal, Values... values) {
    const FormatArg args[] = {MakeFormatArg(values)..., FormatArg{}};
    ReportEngineErrorArgs(id, fatal, args, sizeof...(Values));
}
// The same without values (the text still passes through the formatter, so "%%" shows as "%").
void ReportScriptError(int32_t id, uint8_t fatal);
void ReportEngineError(int32_t id, uint8_t fatal);

// The steps of a report, for callers that need the text without a dialog. Both set
// ErrorLocation (none, line 1, then the script location when one is current) and QuitFlag.
const char* BuildLocatedErrorText(int32_t id, uint8_t fatal);
const char* BuildErrorText(int32_t id, uint8_t fatal);

// The text of a message id: built-in texts first, then the loaded file, then the text for a
// wrong id.
const char* LookUpErrorMessage(int32_t id);

// Reads krbin\kre.kbn into the message table. 0 on success, -1 when the file cannot be read or
// is malformed (a malformed file is reported as 104010, fatal).
int LoadErrorMessageTable();
// Fills the message table from a kre.kbn image. The texts point into data, which must stay
// alive while the table is used. A file shorter than its header, or whose records run past its
// end, is refused whole (-1, table left empty); at most 256 messages are held, the rest ignored.
int ParseErrorMessageFile(const uint8_t* data, size_t size);
// Forgets the loaded messages, the location and the once-per-run dialog state (shutdown, tests).
void ResetErrorReporting();

// Shows the report in the error dialog, at most once per run.
void ShowErrorDialog(const char* text);
// What the dialog's edit button does: opens ErrorLocation's script in the user's editor.
void OpenErrorLocationInEditor();

// System-modal message box without owner; the text is formatted like the reports above and cut
// at 1023 bytes. Returns the box's answer (KR_ID*). A null caption shows no caption.
int ShowMessageBoxArgs(const char* caption, const char* format, const FormatArg* args,
                       size_t count);
template <typename... Values>
inline int ShowMessageBox(const char* caption, const char* format, Values... values) {
    const FormatArg args[] = {MakeFormatArg(values)..., FormatArg{}};
    return ShowMessageBoxArgs(caption, format, args, sizeof...(Values));
}

// Copies the part of path after its last "\" or "/" (Shift-JIS aware) into out (at least
// 261 bytes; longer names are cut at 260 bytes). 1 when a name was copied, 0 when the path is
// null, empty or ends in a separator (out then becomes empty).
int GetFileNamePart(char* out, const char* path);

// The diagnostics sink: takes a prefix, a printf format and values and writes nothing.
void DebugLog(const char* prefix, const char* format, ...);

// Hook the host fills with its cursor rule (start-up): the error dialog shows the cursor through
// ShowForDialog before it shows, and hands what that returned to RestoreAfterDialog once it has
// closed, so the cursor ends as it was. Null members leave the cursor alone.
struct DialogCursorHooks {
    uint8_t (*ShowForDialog)();
    void (*RestoreAfterDialog)(uint8_t before);
};
extern DialogCursorHooks ErrorDialogCursor;

// Hook the script system fills when it starts, so located reports can name the script file and
// line of the running instruction. CurrentLocation is null before that start.
struct ScriptLocationSource {
    // Returns 1 and sets file and line when the script list is loaded and a thread is current.
    int (*CurrentLocation)(const char** file, int32_t* line);
};
extern ScriptLocationSource ErrorScriptLocation;
