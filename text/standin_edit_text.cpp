// Stand-in until the glyph layer lands: no font slot to choose, no glyph drawn.
#include "text/standin_edit_text.h"

void SelectEditFontSlot(int64_t) {}

int32_t DrawEditTextChar(TreeNode*, const char*, int32_t, int32_t, int32_t, int32_t) { return 0; }
