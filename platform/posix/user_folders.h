// The user's folders and account, as the settings need them. The Windows special folders map to
// the XDG base and user directories:
//   application data -> $XDG_DATA_HOME, else $HOME/.local/share
//   documents        -> XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
//                       $HOME/.config/user-dirs.dirs), else $HOME/Documents
// Paths are native (UTF-8, "/" separators, no trailing "/").
#pragma once

#include <string>

// 0 and the folder, or -1 when no home folder is known.
int GetUserDataFolder(std::string* native);
int GetUserDocumentsFolder(std::string* native);

// 1 when the process runs with administrator rights (effective user id 0).
int IsPrivilegedUser();
