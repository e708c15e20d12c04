// Stand-in until the system variables land: every system variable reads 0, 0.0 or the empty
// text.
#include "script/system_variables.h"

int64_t GetSystemInteger(int32_t, int32_t) { return 0; }

double GetSystemReal(int32_t, int32_t) { return 0.0; }

int GetSystemString(int32_t, int32_t, char* destination, size_t capacity) {
    if (capacity > 0) destination[0] = '\0';
    return 0;
}
