// What the JPEG readers share over libjpeg (API 62): the source manager that hands libjpeg a
// file held in memory, and the error manager whose error exit long-jumps back to the running
// decode's recovery point. Used by the JPEG reader and the frame-set decoder.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// A libjpeg source over bytes in memory. The first fill hands the whole data over; a later fill
// means the data ended early and supplies an end-of-image marker, so a cut stream ends with what
// was decoded and nothing outside the data is read.
struct JpegMemorySource {
    jpeg_source_mgr pub;  // first member: libjpeg sees the record through it
    const uint8_t* data;
    size_t size;
    uint8_t delivered;    // 1 once the data has been handed over
};

// Points cinfo's source at data (size bytes) through source, which must outlive the decode.
void PointJpegMemorySource(jpeg_decompress_struct* cinfo, JpegMemorySource* source, const uint8_t* data,
                           size_t size);

// The standard error manager with the recovery point of the running decode.
struct JpegErrorRecovery {
    jpeg_error_mgr pub;   // first member
    jmp_buf recovery;
};

// Makes error cinfo's error manager: library errors long-jump to error->recovery (set it with
// setjmp before any libjpeg call), warnings are dropped.
void InstallJpegErrorRecovery(jpeg_decompress_struct* cinfo, JpegErrorRecovery* error);
