// The request ring's order and capacity, requests that hold back later ones, and the built-in
// silent loop.
#include "tests/media/sound_fixture.h"

namespace {

std::vector<int32_t> seen;
int RecordParameter(int32_t entry) {
    seen.push_back(SoundRequestRing.parameter[entry]);
    return 1;
}

TEST_F(SoundTest, RingRunsInOrderAndHoldsAtMost1023) {
    TreeNode* node = NewNode("a");
    seen.clear();
    SoundRequestTable[SOUND_REQ_EXISTS] = RecordParameter;
    // Start part-way round so that the pending requests wrap past the end of the arrays.
    SoundRequestRing.read = SoundRequestRing.write = 1000;
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < 1023; i++) entries.push_back(PostSoundRequest(node, SOUND_REQ_EXISTS, i));
    EXPECT_EQ(entries.back(), (1000 + 1022) % 1024);
    EXPECT_EQ(PostSoundRequest(node, SOUND_REQ_EXISTS, 5000), -1);  // full: reported, not written
    EXPECT_EQ(QuitFlag.load(), 0);                                   // not fatal
    ASSERT_EQ(RunSoundPass(), 0);
    ASSERT_EQ(seen.size(), 1023u);
    for (int32_t i = 0; i < 1023; i++) ASSERT_EQ(seen[i], i);
    for (int32_t e : entries) EXPECT_EQ(SoundRequestRing.done[e].load(), 1);
    InstallSoundHandlers();
}

// A load on a loaded sound unloads it in one pass and loads in the next; the request behind it
// waits its turn.
TEST_F(SoundTest, RequestNotYetDoneHoldsBackLaterOnes) {
    TreeNode* root = SoundTreeRoot->firstChild;  // "S0"
    TreeNode* node = CreateTreeNode(SoundTreeRoot, "ROOT", 0, SOUND_ROOT_SORT_KEY, nullptr);
    ASSERT_NE(NewSoundObject(node), nullptr);
    SoundOf(node)->fileType = 2;
    const int32_t first = PostSoundRequest(node, SOUND_REQ_LOAD, 0, " ");
    ASSERT_EQ(RunSoundPass(), 0);
    EXPECT_EQ(SoundOf(node)->state, 1);
    const int32_t again = PostSoundRequest(node, SOUND_REQ_LOAD, 0, " ");
    const int32_t behind = PostSoundRequest(root, SOUND_REQ_VOLUME, 100);
    ASSERT_EQ(RunSoundPass(), 0);
    EXPECT_EQ(SoundRequestRing.done[first].load(), 1);
    EXPECT_EQ(SoundRequestRing.done[again].load(), 0);
    EXPECT_EQ(SoundRequestRing.done[behind].load(), 0);
    EXPECT_EQ(SoundOf(root)->volume, 256);
    ASSERT_EQ(RunSoundPass(), 0);
    EXPECT_EQ(SoundRequestRing.done[again].load(), 1);
    EXPECT_EQ(SoundRequestRing.done[behind].load(), 1);
    EXPECT_EQ(SoundOf(root)->volume, 100);
    EXPECT_EQ(SoundOf(node)->state, 1);
}

TEST_F(SoundTest, SilentRootLoopIsTheBuiltInImageAndLoopsAtVolumeTwo) {
    uint8_t* image = NewSilentWaveImage();
    ASSERT_NE(image, nullptr);
    const uint8_t header[58] = {
        'R', 'I', 'F', 'F', 0x82, 0x07, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
        1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 0, 0,
        'f', 'a', 'c', 't', 4, 0, 0, 0, 0xD4, 0x01, 0, 0, 'd', 'a', 't', 'a', 0x50, 0x07, 0, 0};
    EXPECT_EQ(std::memcmp(image, header, sizeof header), 0);
    for (int i = 58; i < SOUND_SILENT_WAV_BYTES; i++) ASSERT_EQ(image[i], 0) << i;
    std::free(image);

    HeadlessAudioCapture(true);
    ASSERT_EQ(CreateRootSound(), 0);
    ASSERT_EQ(Run(5000, 20), 0);
    TreeNode* root = FindNodeByPath(SoundTreeRoot, "ROOT", 0);
    ASSERT_NE(root, nullptr);
    const SoundObject* s = SoundOf(root);
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->volume, 2);
    EXPECT_EQ(s->length, 10);  // 468 frames
    EXPECT_GT(s->passesDone, 100);
    EXPECT_EQ(BufferVolume(root), SoundVolumeScale(2));
    for (int16_t v : HeadlessAudioSamples()) ASSERT_EQ(v, 0);
    EXPECT_GE(HeadlessAudioSamples().size(), 2u * 44100 * 4);
}

// Without a sound device the thread and ring still work, no decoder opens and no "ROOT" exists.
TEST_F(SoundTest, WithoutDeviceNoRootSoundAndStartStillSucceeds) {
    ReleaseSoundDevice();
    HeadlessSetAudioAvailable(false);
    EXPECT_EQ(CreateSoundDevice(), 0);
    SoundEnabled = 0;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(FindNodeByPath(SoundTreeRoot, "ROOT", 0), nullptr);
    TreeNode* node = NewNode("a");
    WaitSoundRequest(PostSoundRequest(node, SOUND_REQ_EXISTS, 0));
    StopSoundThread();
    EXPECT_EQ(SoundThreadState, 1);
    HeadlessSetAudioAvailable(true);
}

}  // namespace
