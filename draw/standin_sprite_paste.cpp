// Stand-in until the GPU drawing lands: the sprite paste's texture upload always fails, which
// the edit command takes as the paste's failure path (a line in the debug log).
#include "draw/standin_sprite_paste.h"

int UploadSpritePaste(const SpritePasteRequest*) { return -1; }
