/*
 * Finds the links directly inside the music folder and asks on separate threads whether each
 * resolves, waiting a bounded time. probe_all gives each probe_thread a ProbeTask that shares one
 * Probes record, so a thread that finishes after the waiter has returned still writes into live
 * memory. A global set of paths whose probe is still out keeps a stuck path from getting a second
 * thread. Callers read the results under the Probes lock, since late threads may still be writing.
 */
#include "music/linked_folders.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "service/paths.h"

namespace {

// One look's probes: filled in by the probe threads, which may outlive the
// look when a share does not answer.
struct Probes {
  // Guards every field below; `left` counts the probes started by this look that have not yet
  // written back.
  std::mutex lock;
  std::condition_variable finished;
  std::vector<WideString> paths;
  std::vector<WideString> resolved;
  std::vector<bool> reachable;
  std::size_t left = 0;
};

// Made on the heap for each thread and deleted by probe_thread; its shared_ptr keeps Probes alive
// after probe_all has returned.
struct ProbeTask {
  std::shared_ptr<Probes> probes;
  std::size_t index;
};

// The paths whose probe is still out, across looks.
std::mutex g_out_lock;
std::set<WideString>& probes_out() {
  // Never deleted, so a probe thread still running during exit can still erase from it.
  static auto* const out = new std::set<WideString>;  // kept past exit: threads may hold it
  return *out;
}

// The path is copied before the slow call. It leaves the global set before the results are
// written, so a later look may probe it again.
void probe_thread(void* raw) {
  const std::unique_ptr<ProbeTask> task(static_cast<ProbeTask*>(raw));
  Probes& probes = *task->probes;
  const WideString path = probes.paths[task->index];
  WideString real;
  const bool reachable = platform().resolved_directory(path, real);
  {
    std::lock_guard<std::mutex> guard(g_out_lock);
    probes_out().erase(path);
  }
  std::lock_guard<std::mutex> guard(probes.lock);
  probes.resolved[task->index] = std::move(real);
  probes.reachable[task->index] = reachable;
  --probes.left;
  probes.finished.notify_all();
}

// Probes every path at once and waits up to `wait_ms` for all of them.
std::shared_ptr<Probes> probe_all(const std::vector<WideString>& paths, unsigned wait_ms) {
  auto probes = std::make_shared<Probes>();
  probes->paths = paths;
  probes->resolved.resize(paths.size());
  probes->reachable.assign(paths.size(), false);
  // A path skipped below is never counted in `left`, so it keeps reachable false and an empty
  // resolved path.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    {
      std::lock_guard<std::mutex> guard(g_out_lock);
      // Still stuck from an earlier look: one waiting thread is enough.
      if (!probes_out().insert(paths[i]).second) continue;
    }
    {
      std::lock_guard<std::mutex> guard(probes->lock);
      // Counted before the thread exists, so `left` already covers this probe by the time it
      // writes back.
      ++probes->left;
    }
    auto* task = new (std::nothrow) ProbeTask{probes, i};
    // When the task cannot be allocated, task is null and the delete below does nothing.
    if (task == nullptr || !platform().start_thread(probe_thread, task)) {
      delete task;
      // No thread to spare: asked here, unbounded, as before there were probes.
      WideString real;
      const bool reachable = platform().resolved_directory(paths[i], real);
      {
        std::lock_guard<std::mutex> guard(g_out_lock);
        probes_out().erase(paths[i]);
      }
      std::lock_guard<std::mutex> guard(probes->lock);
      probes->resolved[i] = std::move(real);
      probes->reachable[i] = reachable;
      --probes->left;
    }
  }
  std::unique_lock<std::mutex> guard(probes->lock);
  // Returns when every counted probe is back or the time is up. For example, with 2000 ms and one
  // share that hangs, that entry stays unreachable and the others are filled.
  probes->finished.wait_for(guard, std::chrono::milliseconds(wait_ms),
                            [&] { return probes->left == 0; });
  return probes;
}

bool by_name(const LinkedFolder& a, const LinkedFolder& b) { return a.name < b.name; }

}  // namespace

std::vector<LinkedFolder> linked_folders(const WideString& music_directory, unsigned wait_ms) {
  const PlatformOps& os = platform();
  std::vector<DirectoryEntry> entries;
  os.list_directory(music_directory, entries);
  std::vector<LinkedFolder> links;
  std::vector<WideString> paths;
  for (const DirectoryEntry& entry : entries) {
    const WideString path = join_path(music_directory, entry.name);
    LinkedFolder link;
    // Only links are kept, and `links` and `paths` share one index, matching the probe results.
    if (!os.link_target(path, link.target)) continue;
    link.name = entry.name;
    links.push_back(std::move(link));
    paths.push_back(path);
  }
  const auto probes = probe_all(paths, wait_ms);
  {
    std::lock_guard<std::mutex> guard(probes->lock);
    for (std::size_t i = 0; i < links.size(); ++i) {
      links[i].reachable = probes->reachable[i];
      // When the system cannot tell the target, the resolved path is used. That path is empty if
      // the probe has not come back.
      if (links[i].target.empty()) links[i].target = probes->resolved[i];
    }
  }
  // Sorted only after the results are copied, because the copy relies on the probe order.
  std::sort(links.begin(), links.end(), by_name);
  return links;
}

void drop_unreachable_links(const WideString& music_directory, std::vector<DirectoryEntry>& entries,
                            unsigned wait_ms) {
  const PlatformOps& os = platform();
  std::vector<std::size_t> linked;
  std::vector<WideString> paths;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const WideString path = join_path(music_directory, entries[i].name);
    WideString target;
    // Only folder entries that are links are probed; everything else stays.
    if (entries[i].is_directory && os.link_target(path, target)) {
      linked.push_back(i);
      paths.push_back(path);
    }
  }
  // No links means no threads and no wait.
  if (linked.empty()) return;
  const auto probes = probe_all(paths, wait_ms);
  std::vector<bool> drop(entries.size(), false);
  {
    std::lock_guard<std::mutex> guard(probes->lock);
    // Maps probe index k back to its entry index.
    for (std::size_t k = 0; k < linked.size(); ++k) drop[linked[k]] = !probes->reachable[k];
  }
  // Compacts in place and keeps the order of the entries that stay.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (drop[i]) continue;
    // Not onto itself: a string moved onto itself is left empty.
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
}
