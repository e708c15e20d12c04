// Frame-set files: a sequence of still frames, each a colour JPEG with an optional
// one-component alpha JPEG, shown frame by frame in a CG by scripts. One set is loaded at a
// time; its frames are decoded through one libjpeg decompressor that is kept between frames.
//
// File layout (little-endian u32 fields, offsets from the start of the file):
//   0  8 bytes not read           8  frame count n        12  alpha flag (0 none; 1 alpha used)
//   16 header value A   20 B   24 C (only reported)       28  not read
//   32 n frame offsets, then n colour-stream sizes, then n alpha-stream sizes.
// A frame's colour stream starts at its offset and its alpha stream follows it directly. Both
// streams are stored scrambled: every byte is XORed with FrameSetScrambleByte(its position
// within its own stream).
//
// A frame set is outside input: the header and tables are checked against the file when it is
// loaded (a file too short for them is refused as unreadable), and a frame whose streams do not
// lie inside the file is never decoded (showing it changes nothing, like a frame libjpeg
// refuses); the other frames stay usable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree_node.h"

enum : int32_t {
    FRAME_SET_SLOT = 91,
    RELEASE_FRAME_SET_SLOT = 92,
    QUERY_FRAME_SET_SLOT = 93,
    FRAME_SET_HEADER_BYTES = 32,
    FRAME_SET_SCRAMBLE_PERIOD = 7,
};

// The scrambling mask of the byte at position (counted from 0 within its stream).
uint8_t FrameSetScrambleByte(size_t position);
// XORs n bytes of one stream with the mask (scrambling and unscrambling are the same).
void ScrambleFrameStream(uint8_t* stream, size_t n);

// The loaded set (one per process). Before any load and after a release data is null and count
// 0; the header values keep their last loaded values.
struct FrameSetRecord {
    uint8_t* data;          // the whole file, owned, streams unscrambled
    size_t size;
    int32_t count;          // frames
    uint32_t alphaFlag;     // 0 no alpha streams; non-zero each frame has one (1: the CG uses it)
    uint32_t headerA, headerB, headerC;
    uint8_t* frameUsable;   // per frame 1 when its streams lie inside the file; owned
};
extern FrameSetRecord LoadedFrameSet;

// Command slot 91: loads a set (argument 2) and shows a frame (argument 3) in a CG (argument 1).
int CmdFrameSet();
// Command slot 92: releases the loaded set. 0, or -1 when the arguments cannot be decoded.
int CmdReleaseFrameSet();
// Command slot 93: stores the frame count (argument 2) or header value A, B or C (3, 4, 5) into
// the variable of argument 1. 0.
int CmdQueryFrameSet();

// Loads the set in the named data file (releasing the previous one). 0, or -1 after reporting
// 104010 (fatal) for a file that cannot be read or whose header and tables do not fit it.
int LoadFrameSet(const char* name);
void FreeFrameSet();
// Shows frame n (clamped into the set) in the node's CG: replaces its pixels (and size, when
// the frame's differs) and sets hasAlpha from the alpha flag. Nothing without a loaded set.
void ShowFrameSetFrame(TreeNode* node, int64_t n);
// Decodes a colour stream into the node's CG. 0; -1 no pixel buffer (reported); -2 libjpeg
// refused the stream (the CG keeps what was written; the shared decompressor is released).
int DecodeFrameJpeg(const uint8_t* colour, size_t colourSize, TreeNode* node);
// Writes a one-component alpha stream's samples into the alpha bytes of the node's CG where
// they overlap it. 0, or -2 when libjpeg refused the stream.
int DecodeFrameAlphaJpeg(const uint8_t* alpha, size_t alphaSize, TreeNode* node);
