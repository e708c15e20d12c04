// The headless backend's clipboard, text input dialog and foreign windows: a kept string, a
// queue of scripted answers, and windows of "other programs" that a test names and removes.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/headless/headless.h"

namespace {

struct OsState {
    // Tells "nothing set" apart from an empty string on the clipboard.
    bool has_text = false;
    std::string clipboard;
    std::deque<HeadlessInputAnswer> answers;
    std::vector<PlatformInputDialog> dialogs;  // pointers are the caller's, valid during the call
    std::vector<std::string> prompts;
    std::map<uint64_t, PlatformRect> foreign;  // native id -> its client rectangle
    std::map<uint32_t, uint64_t> adopted;      // engine handle -> native id
};

OsState os;

}  // namespace

int32_t HeadlessSetClipboardText(const char* text) {
    if (text == nullptr) return -1;
    os.clipboard = text;
    os.has_text = true;
    return 0;
}

// Returns a malloc block, terminator included, which the caller must release with free. Null means
// no text was set or the allocation failed.
char* HeadlessGetClipboardText() {
    if (!os.has_text) return nullptr;
    char* out = static_cast<char*>(malloc(os.clipboard.size() + 1));
    if (out != nullptr) memcpy(out, os.clipboard.c_str(), os.clipboard.size() + 1);
    return out;
}

int32_t HeadlessInputTextDialog(const PlatformInputDialog* dialog) {
    if (dialog == nullptr) return -1;
    // Every call is recorded, even one that gets no answer, as caption|prompt|initial|max_length
    // with null strings as "". For example: "Name|Enter|Bob|8".
    os.prompts.push_back(std::string(dialog->caption ? dialog->caption : "") + "|" +
                         (dialog->prompt ? dialog->prompt : "") + "|" + (dialog->initial ? dialog->initial : "") +
                         "|" + std::to_string(dialog->max_length));
    // With no queued answer, or one marked as not shown, the dialog answers -1.
    if (os.answers.empty()) return -1;
    HeadlessInputAnswer a = os.answers.front();
    os.answers.pop_front();
    if (!a.shown) return -1;
    std::string text = a.text;
    // The text is first cut to max_length bytes, then to answer_size - 1 so the buffer always ends
    // in a terminator. For example, "abcdef" with max_length 4 and answer_size 3 gives "ab".
    if (dialog->max_length > 0 && text.size() > static_cast<size_t>(dialog->max_length)) {
        text.resize(static_cast<size_t>(dialog->max_length));
    }
    if (dialog->answer != nullptr && dialog->answer_size > 0) {
        size_t n = text.size() < dialog->answer_size - 1 ? text.size() : dialog->answer_size - 1;
        memcpy(dialog->answer, text.data(), n);
        dialog->answer[n] = '\0';
    }
    return 1;
}

uint32_t HeadlessAdoptForeignWindow(uint64_t native_id) {
    auto it = os.foreign.find(native_id);
    if (it == os.foreign.end()) return 0;
    const PlatformRect& r = it->second;
    // Adopting creates and shows an ordinary headless window with the foreign window's client
    // rectangle. The adopted map links it to the native id, so HeadlessForeignWindowAlive turns 0
    // once the test removes that id, while the engine window itself stays alive.
    PlatformWindowDesc desc = {"foreign", r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
    uint32_t handle = HeadlessPlatformOps()->CreateWindow(&desc);
    if (handle != 0) {
        HeadlessPlatformOps()->ShowWindow(handle, 1);
        os.adopted[handle] = native_id;
    }
    return handle;
}

int32_t HeadlessForeignWindowAlive(uint32_t window) {
    auto it = os.adopted.find(window);
    return it != os.adopted.end() && os.foreign.count(it->second) != 0 ? 1 : 0;
}

void HeadlessResetOs() { os = OsState(); }

void HeadlessQueueInputAnswer(const HeadlessInputAnswer& answer) { os.answers.push_back(answer); }
const std::vector<std::string>& HeadlessInputDialogCalls() { return os.prompts; }
// Unlike HeadlessSetClipboardText, a null here empties the clipboard, so HeadlessGetClipboardText
// then answers null.
void HeadlessSetClipboard(const char* text) {
    os.has_text = text != nullptr;
    os.clipboard = text ? text : "";
}
std::string HeadlessClipboard() { return os.clipboard; }
void HeadlessAddForeignWindow(uint64_t native_id, int32_t width, int32_t height) {
    // Foreign windows always sit at 0,0 with the given size.
    os.foreign[native_id] = PlatformRect{0, 0, width, height};
}
void HeadlessRemoveForeignWindow(uint64_t native_id) { os.foreign.erase(native_id); }
