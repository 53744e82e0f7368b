#include "decode/ffmpeg_setup.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

void set_up_ffmpeg() {
  // A function-local static: made once, whichever thread comes first.
  static const bool done = [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kLargestAllocation);
    return true;
  }();
  (void)done;
}
