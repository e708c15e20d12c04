// Error reporting by message id: built-in texts, the compiled error-message file, the location
// prefix of script errors, the quit flag, the once-per-run error dialog, the plain system-modal
// message box and the debug-log sink.
#pragma once

#include <cstdint>

// Every report stores its fatal flag here; once set, the frame loop winds the engine down.
extern volatile uint8_t QuitFlag;

// Title of the error dialog; "KORINE Debug Info." until start-up's licence path changes it.
extern const char* ErrorDialogTitle;

// Where the last located report pointed: script file name (or null) and line (1 = none).
struct ErrorLocationRecord {
    const char* file;
    int32_t line;
};
extern ErrorLocationRecord ErrorLocation;
extern uint8_t ErrorDialogShown;

// Reports with values: the message text (prefixed with the script location for script errors)
// is used as a format for the values. Only the conversions the engine's own messages use are
// honoured (%d %i %u %x %X %s %c %f %%, with flags, width and precision); any other "%" sequence
// is printed as text, so a text from the message file can never read values that were not given.
void ReportScriptErrorFormatted(int32_t id, uint8_t fatal, ...);
void ReportEngineErrorFormatted(int32_t id, uint8_t fatal, ...);
void ReportScriptError(int32_t id, uint8_t fatal);
void ReportEngineError(int32_t id, uint8_t fatal);

// The text of a message id: built-in texts first, then the loaded file, then the text for a
// wrong id.
const char* LookUpErrorMessage(int32_t id);

// Reads krbin\kre.kbn into the message table. 0 on success, -1 when the file cannot be read or
// is malformed.
int LoadErrorMessageTable();
// Forgets the loaded messages and the once-per-run dialog state (shutdown and tests).
void ResetErrorReporting();

// Shows the report in the error dialog, at most once per run.
void ShowErrorDialog(const char* text);

// System-modal message box without owner; the text is formatted like the reports above.
int ShowMessageBox(const char* caption, const char* format, ...);

// Copies the part of path after its last "\" or "/" (Shift-JIS aware) into out (at least
// 261 bytes). 1 when a name was copied, 0 when the path is empty or ends in a separator.
int GetFileNamePart(char* out, const char* path);

// The diagnostics sink: takes a prefix, a printf format and values and writes nothing.
void DebugLog(const char* prefix, const char* format, ...);

// Hooks the script layer fills once it exists, so located reports can name the script file and
// line of the running instruction. Both may be null (no script is running).
struct ScriptLocationSource {
    // Returns 1 and sets file and line when a script thread is current.
    int (*CurrentLocation)(const char** file, int32_t* line);
};
extern ScriptLocationSource ErrorScriptLocation;
