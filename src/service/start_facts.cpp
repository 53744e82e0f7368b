/*
 * Keeps the single StartFacts copy; set_start_facts replaces it whole, start_facts reads it.
 */
#include "service/start_facts.h"

namespace {
StartFacts g_facts;
}

const StartFacts& start_facts() { return g_facts; }

void set_start_facts(const StartFacts& facts) { g_facts = facts; }
