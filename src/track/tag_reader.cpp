/*
 * Keeps the installed reader table and falls back to TagLib's while none is set.
 */
#include "track/tag_reader.h"

namespace {
const TagReaderOps* g_installed = nullptr;
}  // namespace

const TagReaderOps& tag_reader_ops() {
  return g_installed ? *g_installed : taglib_tag_reader_ops();
}

void set_tag_reader_ops(const TagReaderOps* ops) { g_installed = ops; }
