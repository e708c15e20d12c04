// Opening a failing script line in the user's text editor (the error dialog's edit button).
//
// The editor table maps an editor's program file name to the arguments that open a file at a
// line. The classic forms were command-line texts with quotes around the path; here each form
// is an argument vector (the path is always one argument, so no quoting is needed), started
// without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The arguments (without the program itself) that open path at line in the editor whose
// program file name is editorFileName, compared without regard to ASCII case in table order;
// an editor not in the table gets the path alone.
std::vector<std::string> EditorArguments(const char* editorFileName, const char* path,
                                         int32_t line);

// Opens the script file (an engine path relative to the game folder, Shift-JIS) at line in the
// program associated with text files. 0 when the program was started, -1 when no program is
// associated or it could not be started (nothing is reported: the dialog stays as it is).
int OpenScriptInEditor(const char* scriptFile, int32_t line);
