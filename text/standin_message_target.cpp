// Stand-in until the message-text module lands: there is no message-text target to forget.
#include "image/cg_image.h"

void ForgetMessageTargetNode(TreeNode* node) {}
