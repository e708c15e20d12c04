// Stand-in until the message step lands: no thread is ever suspended at a message block, so
// there is nothing to advance.
#include "host/standins.h"

void UpdateMessageText(ScriptThread* thread) {}
