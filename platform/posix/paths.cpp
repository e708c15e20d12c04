// The path resolver: engine paths (Shift-JIS, "\" or "/") to native paths (UTF-8, "/"), with
// case-insensitive matching of ASCII letters and the write fence around the game and save
// folders.
#include "platform/posix/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine_paths.h"
#include "platform/posix/text_conv.h"

namespace {

using Parts = std::vector<std::string>;

// Native parts of the save folder (absolute), empty when none is set.
Parts SaveFolderParts;

bool IsShiftJisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits an engine path at "\" and "/" that stand at character boundaries.
Parts SplitEnginePath(const char* path) {
    Parts parts;
    std::string part;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (IsShiftJisLead(c) && path[i + 1] != '\0') {
            part += path[i];
            part += path[++i];
        } else if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    parts.push_back(part);
    return parts;
}

// Splits a native absolute path at "/".
Parts SplitNativePath(const std::string& path) {
    Parts parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinNative(const Parts& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
    return out.empty() ? "/" : out;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The parts of the folder relative engine paths start from.
Parts GameFolderParts() {
    if (GameFolderNative[0] == '/') return SplitNativePath(GameFolderNative);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return Parts();
    Parts parts = SplitNativePath(cwd);
    if (GameFolderNative[0] != '\0') {
        for (const std::string& p : SplitNativePath(GameFolderNative)) parts.push_back(p);
    }
    return parts;
}

bool AllAscii(const std::string& s) {
    for (char c : s) {
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

// Applies the engine parts to base lexically: "" and "." vanish, ".." removes the previous part
// (never above the root). Converts each part to UTF-8.
Parts ApplyParts(Parts base, const Parts& engineParts) {
    for (const std::string& part : engineParts) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!base.empty()) base.pop_back();
            continue;
        }
        base.push_back(AllAscii(part) ? part : Cp932ToUtf8(part.data(), part.size()));
    }
    return base;
}

// --- folder listings ---------------------------------------------------------------------
//
// Matching a name without regard to case needs the folder's entries. Listing a folder on every
// miss made each look-up that falls through to a pack cost a readdir, so listings are kept per
// folder and checked with one stat: a listing stands while the folder's device, inode, mtime
// and ctime (with nanoseconds) are those seen when it was read. ctime catches a folder whose
// mtime was set back (unpacking tools do that). A folder changed within the last
// LISTING_SETTLE_NS before it was read may change again within the same timestamp tick (2 s on
// FAT), so such a listing is read again on each use until the folder has settled.

enum : int { LISTING_CAPACITY = 64 };  // folders kept at most; the least recently used goes
constexpr int64_t LISTING_SETTLE_NS = 2000000000;

// One folder's entries as last read.
struct FolderListing {
    dev_t device;                                         // identity of the folder read
    ino_t inode;
    struct timespec mtime;                                // its mtime and ctime then
    struct timespec ctime;
    bool settled;                                         // unchanged for LISTING_SETTLE_NS when read
    uint64_t lastUse;                                     // ListingClock value of the last use
    std::unordered_set<std::string> names;                // every entry, exact bytes
    std::unordered_map<std::string, std::string> folded;  // ASCII-lower-cased name -> first entry
                                                          // of that name in readdir order
};

std::mutex ListingLock;  // guards Listings and ListingClock
std::unordered_map<std::string, FolderListing> Listings;  // by native folder path
uint64_t ListingClock;

std::string FoldAscii(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ListingStands(const FolderListing& l, const struct stat& st) {
    return l.settled && l.device == st.st_dev && l.inode == st.st_ino && SameTime(l.mtime, st.st_mtim) &&
           SameTime(l.ctime, st.st_ctim);
}

// Reads the folder's entries into l; false when it cannot be read. st is the folder's stat
// taken before reading, so a change made while reading shows as a newer ctime later.
bool ReadListing(const std::string& folder, const struct stat& st, FolderListing* l) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    l->names.clear();
    l->folded.clear();
    while (struct dirent* e = readdir(dir)) {
        l->names.insert(e->d_name);
        l->folded.emplace(FoldAscii(e->d_name), e->d_name);
    }
    closedir(dir);
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->mtime = st.st_mtim;
    l->ctime = st.st_ctim;
    l->settled = Nanoseconds(now) - Nanoseconds(st.st_ctim) > LISTING_SETTLE_NS &&
                 Nanoseconds(now) - Nanoseconds(st.st_mtim) > LISTING_SETTLE_NS;
    return true;
}

void DropLeastRecentListing() {
    auto oldest = Listings.begin();
    for (auto it = Listings.begin(); it != Listings.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest != Listings.end()) Listings.erase(oldest);
}

// The current listing of folder (read again when the folder changed); null when the folder
// cannot be read. Call with ListingLock held; the pointer stands until the lock is released.
const FolderListing* ListingOf(const std::string& folder) {
    struct stat st;
    auto it = Listings.find(folder);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (it != Listings.end()) Listings.erase(it);
        return nullptr;
    }
    if (it == Listings.end()) {
        if (Listings.size() >= LISTING_CAPACITY) DropLeastRecentListing();
        it = Listings.emplace(folder, FolderListing{}).first;
    } else if (ListingStands(it->second, st)) {
        it->second.lastUse = ++ListingClock;
        return &it->second;
    }
    if (!ReadListing(folder, st, &it->second)) {
        Listings.erase(it);
        return nullptr;
    }
    it->second.lastUse = ++ListingClock;
    return &it->second;
}

// Replaces each part from index first on by the entry that matches it without regard to case,
// as long as the folders exist. An entry of exactly the part's name is kept. false when a part
// matched nothing, so nothing stands at the path.
bool MatchCase(Parts* parts, size_t first) {
    std::lock_guard<std::mutex> hold(ListingLock);
    for (size_t i = first; i < parts->size(); ++i) {
        const FolderListing* listing = ListingOf(JoinNative(*parts, i));
        if (listing == nullptr) return false;
        std::string& part = (*parts)[i];
        if (listing->names.count(part) != 0) continue;
        auto match = listing->folded.find(FoldAscii(part));
        if (match == listing->folded.end()) return false;  // the rest does not exist yet: keep it as given
        part = match->second;
    }
    return true;
}

bool HasPrefix(const Parts& parts, const Parts& prefix) {
    if (prefix.empty() || parts.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (parts[i] != prefix[i]) return false;
    }
    return true;
}

// Resolves to parts; false for an empty path or a drive letter. *found is cleared when the
// resolver saw that nothing stands at the path.
bool ResolveParts(const char* enginePath, Parts* out, bool* found) {
    if (enginePath == nullptr || enginePath[0] == '\0') return false;
    Parts engineParts = SplitEnginePath(enginePath);
    const std::string& first = engineParts[0];
    if (first.size() == 2 && first[1] == ':') return false;
    bool absolute = first.empty();
    Parts base = absolute ? Parts() : GameFolderParts();
    Parts parts = ApplyParts(base, engineParts);
    // The leading parts still equal to the game folder's are spelt as on disk; matching starts
    // at the first one that differs (a ".." may have replaced some of them).
    size_t fixed = 0;
    while (fixed < base.size() && fixed < parts.size() && parts[fixed] == base[fixed]) ++fixed;
    *found = PathExists(JoinNative(parts, parts.size())) || MatchCase(&parts, fixed);
    *out = parts;
    return true;
}

}  // namespace

int EqualNoCaseAscii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return 0;
        if (x == 0) return 1;
    }
}

int ResolveEnginePath(const char* enginePath, int purpose, std::string* native) {
    Parts parts;
    bool found = false;
    if (!ResolveParts(enginePath, &parts, &found)) return -1;
    if (purpose == RESOLVE_FOR_WRITE && !HasPrefix(parts, GameFolderParts()) &&
        !HasPrefix(parts, SaveFolderParts)) {
        return -1;
    }
    *native = JoinNative(parts, parts.size());
    return 0;
}

void SetSaveFolderForWrites(const char* enginePath) {
    SaveFolderParts.clear();
    if (enginePath == nullptr || enginePath[0] == '\0') return;
    Parts parts;
    bool found = false;
    if (ResolveParts(enginePath, &parts, &found)) SaveFolderParts = parts;
}

int ResolveExistingEnginePath(const char* enginePath, std::string* native) {
    Parts parts;
    bool found = false;
    if (!ResolveParts(enginePath, &parts, &found) || !found) return -1;
    *native = JoinNative(parts, parts.size());
    return 0;
}

int ResolveWriteBeneath(const char* enginePath, std::string* root, std::vector<std::string>* beneath,
                        int* namesFolder) {
    Parts parts;
    bool found = false;
    if (!ResolveParts(enginePath, &parts, &found)) return -1;
    // A path in the game folder is reached from the game folder, a save folder inside it
    // included: that save folder is walked to like any other folder there, so a link put
    // in its place is refused. Only a save folder outside the game folder is taken by its path.
    const Parts game = GameFolderParts();
    const Parts* base = nullptr;
    if (HasPrefix(parts, game)) {
        base = &game;
    } else if (HasPrefix(parts, SaveFolderParts)) {
        base = &SaveFolderParts;
    }
    if (base == nullptr) return -1;
    *root = JoinNative(*base, base->size());
    beneath->assign(parts.begin() + static_cast<std::ptrdiff_t>(base->size()), parts.end());
    *namesFolder = parts.size() == base->size() || parts == SaveFolderParts;
    return 0;
}

void ForgetFolderListing(const std::string& nativeFolder) {
    std::lock_guard<std::mutex> hold(ListingLock);
    Listings.erase(nativeFolder);
}
