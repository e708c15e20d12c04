// Script commands that reach the operating system: the clipboard, CSV files, the input dialog
// and message box, the registry read, the file operation and file query commands. Each follows
// the command protocol (decode first; 0 go on, non-zero stop the thread for this frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    SLOT_SET_CLIPBOARD = 5,
    SLOT_GET_CLIPBOARD = 6,
    SLOT_READ_CSV = 7,
    SLOT_COUNT_CSV = 8,
    SLOT_INPUT_DIALOG = 10,
    SLOT_FILE_OPERATION = 15,
    SLOT_FILE_QUERY = 16,
    SLOT_READ_REGISTRY = 61,
};

enum : size_t {
    CLIPBOARD_READ_LIMIT = 1024,  // bytes of clipboard text the get command takes
    CSV_FIELD_LIMIT = 4095,       // bytes of one CSV field; a longer one is cut at a character
    OS_PATH_LIMIT = 259,          // bytes of a path argument of these commands
    INPUT_ANSWER_SIZE = 4096,     // the input dialog's answer buffer
};

int CmdSetClipboardText();  // slot 5
int CmdGetClipboardText();  // slot 6
int CmdReadCsv();           // slot 7
int CmdCountCsvFields();    // slot 8
int CmdInputDialog();       // slot 10
int CmdFileOperation();     // slot 15
int CmdFileQuery();         // slot 16
int CmdReadRegistry();      // slot 61

// Installs the handlers above (start-up).
void InstallOsCommands();

// Lower-cases the ASCII letters and turns "/" into "\" (two-byte characters untouched) into
// out; false (out empty) when the text is longer than OS_PATH_LIMIT bytes.
bool PrepareOsPath(const char* text, std::string* out);

// The CSV fields of a file text (the read command's rule: CR LF is appended first), each cut to
// CSV_FIELD_LIMIT bytes at a character boundary; and the count command's number.
std::vector<std::string> SplitCsvFields(const char* text, size_t length);
int64_t CountCsvFields(const char* text, size_t length);

// Keeps the bytes a clipboard text gives a script: at most CLIPBOARD_READ_LIMIT bytes up to its
// NUL, without control characters 0..31, two-byte characters kept whole (a lead byte whose
// second byte is cut off is dropped).
std::string FilterClipboardText(const char* text);

// Splits a parameter text into arguments: blanks separate, double quotes group (and are
// dropped), "\"" inside quotes is a quote.
std::vector<std::string> SplitProgramParameters(const char* text);

// The result a message-box style and the platform's answer give the script: 1, 2, 3 or 0 for
// "store nothing".
int32_t MapBoxAnswer(uint32_t buttons, int32_t answer);
