// Shared by the image fuzz targets.
#pragma once
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>

#include <jpeglib.h>
#include <lodepng.h>

#include "imaging/ImageCodec.h"

namespace imagefuzz {

// The fuzzer's memory limit is far below what the decoders may rightly take
// for a large picture: pictures announcing more than 4 M pels are skipped
// (the size rules for them are unit-tested).
struct HeaderError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

inline void headerErrorExit(j_common_ptr cinfo)
{
  longjmp(((HeaderError *)cinfo->err)->jump, 1);
}

inline void silent(j_common_ptr, int) {}

inline bool announcesHugePicture(const uint8_t *data, size_t size)
{
  const uint64_t limit = 4u << 20;
  int type = getImagePackType(data, size);
  if (type == 0) return false;
  if (type == PACK_PNG) {
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned rc = lodepng_inspect(&w, &h, &state, data, size);
    lodepng_state_cleanup(&state);
    return rc == 0 && (uint64_t)w * h > limit;
  }
  jpeg_decompress_struct cinfo;
  HeaderError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = headerErrorExit;
  err.mgr.emit_message = silent;
  bool huge = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return true;  // the decoder will fail the same way; skip its noise
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  huge = (uint64_t)cinfo.image_width * cinfo.image_height > limit ||
         (cinfo.progressive_mode && (uint64_t)cinfo.image_width * cinfo.image_height > limit / 16);
  jpeg_destroy_decompress(&cinfo);
  return huge;
}

}  // namespace imagefuzz

