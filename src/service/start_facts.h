#pragma once
// What start-up found, for the status page: set once by the start-up before
// any connection is served, read-only after.
#include <cstdint>

struct StartFacts {
  std::uint16_t port = 0;
  // The music folder (and the data folder around it) exists.
  bool music_folder_ready = false;
  // service_port.txt holds this run's port. When it could not be written,
  // neither can the documents be, as they live in the same folder.
  bool port_file_saved = false;
};

const StartFacts& start_facts();
void set_start_facts(const StartFacts& facts);
