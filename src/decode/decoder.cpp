/*
 * Holds the decoder table a test installed; when none is installed, FFmpeg's table is used.
 */
#include "decode/decoder.h"

namespace {
const DecoderOps* g_installed = nullptr;
}

const DecoderOps& decoder_ops() { return g_installed ? *g_installed : ffmpeg_decoder_ops(); }

void set_decoder_ops(const DecoderOps* ops) { g_installed = ops; }
