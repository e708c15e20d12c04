// Stand-in until the menu items land: NewMenuItem, NewRootMenuItem and FreeMenuItemPayload
// over an opaque zeroed block, so the menu tree can be built. The real MenuItem record (with
// its text) replaces this file.
#include <cstdlib>

#include "core/span_kernels.h"
#include "tree_payloads.h"

namespace {
constexpr size_t STANDIN_MENU_BYTES = 256;
}

MenuItem* NewRootMenuItem() { return static_cast<MenuItem*>(AllocZeroed(STANDIN_MENU_BYTES)); }

MenuItem* NewMenuItem(TreeNode* node, const char*) {
    if (!node) return nullptr;
    MenuItem* item = NewRootMenuItem();
    node->payload = item;
    return item;
}

void FreeMenuItemPayload(MenuItem* item) { free(item); }
