// Storage of the process-wide paths and mode bytes.
#include "core/engine_paths.h"

char ExecutablePath[ENGINE_PATH_SIZE];
char ExecutableFolder[ENGINE_PATH_SIZE];
char GameFolderNative[4096];
char ProjectFolder[ENGINE_PATH_SIZE];
uint8_t ReleaseMode;
uint8_t PacksInExecutable;
uint8_t ScreenSaverFlag;
