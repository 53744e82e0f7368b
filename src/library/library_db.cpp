/*
 * Chooses the database table in force: an installed one, else SQLite's own.
 */
#include "library/library_db.h"

namespace {
const LibraryDbOps* g_installed = nullptr;
}

const LibraryDbOps& library_db_ops() {
  return g_installed ? *g_installed : sqlite_library_db_ops();
}

void set_library_db_ops(const LibraryDbOps* ops) { g_installed = ops; }
