/*
 * Turns a library call into one JSON answer: it waits for the walk the call asks for, maps where
 * that walk stands to a status and a "scan" object, then streams a window of the index's tracks
 * between a head and a tail built here. The answer's length is given to the sink before any track
 * is written, from the counts the index keeps or from a measure of the window, so the bytes
 * ops.tracks later gives and the commas between them must add up to it. Parsing the query decides
 * whether the answer is paged, a feed since a generation, or both.
 */
#include "library/library_answer.h"

#include <string>
#include <vector>

#include "http/lookup.h"
#include "text/decimal.h"
#include "text/json.h"

namespace {

// Used only for a running state; done falls through to "done" like any value not named.
const char* phase_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::loading:
      return "loading";
    case ScanPhase::listing:
      return "listing";
    case ScanPhase::reading:
      return "reading";
    case ScanPhase::done:
      break;
  }
  return "done";
}

}  // namespace

// A done or failed state names itself, a running one its phase, e.g.
// {"state":"reading","files":120,"toRead":40,"read":12,"walk":"folders","watch":"events"}.
Utf8String scan_json(const ScanState& state) {
  const char* name = state.state == ScanState::failed ? "failed"
                     : state.state == ScanState::done ? "done"
                                                      : phase_name(state.phase);
  return Utf8String("{\"state\":\"") + name + "\",\"files\":" + std::to_string(state.files) +
         ",\"toRead\":" + std::to_string(state.to_read) +
         ",\"read\":" + std::to_string(state.read) + ",\"walk\":\"" +
         (state.full ? "full" : "folders") + "\",\"watch\":\"" + state.watch + "\"}";
}

namespace {

// Writes each object of the window with a comma before all but the first.
struct Objects {
  // Every object passes through this sink, which counts the bytes against the length given in
  // begin.
  AnswerSink& sink;
  bool first = true;
  // The callback ops.tracks calls once per track object; false from the sink stops the stream.
  static bool take(void* context, const char* data, std::size_t length) {
    auto& self = *static_cast<Objects*>(context);
    if (!self.first && !self.sink.piece(",", 1)) return false;
    self.first = false;
    return self.sink.piece(data, length);
  }
};

}  // namespace

// 202 tells the client the answer holds what the index had so far while the walk goes on.
int status_of(const ScanState& state) {
  switch (state.state) {
    case ScanState::done:
      return 200;
    case ScanState::running:
      return 202;
    case ScanState::failed:
      break;
  }
  return 500;
}

// offset, limit and since are each optional; a value that parses below 0 names its parameter in
// `bad` and ends the parse. "?limit=50" sets limit 50 and paged; "?since=7" sets feed.
bool parse_library_query(const Utf8String& target, LibraryQuery& query, const char*& bad) {
  query = LibraryQuery();
  const auto number = [&target, &bad](const char* name, bool& given, std::uint64_t& value) {
    // An empty value counts as none.
    const Utf8String text = query_param(target, name);
    if (text.empty()) return true;
    given = true;
    const std::int64_t parsed = parse_decimal(text, -1);
    if (parsed < 0) {
      bad = name;
      return false;
    }
    value = static_cast<std::uint64_t>(parsed);
    return true;
  };
  bool limited = false;
  return number("offset", query.paged, query.offset) && number("limit", limited, query.limit) &&
         (query.paged = query.paged || limited, number("since", query.feed, query.since));
}

void answer_library(const std::shared_ptr<Library>& library, const LibraryQuery& query,
                    AnswerSink& sink) {
  const ScanState state = await_library(library);
  const int status = status_of(state);
  const LibraryDbOps& ops = library_db_ops();
  const LibraryReader reader(library);

  IndexCounts counts;
  const bool began = reader.db() != nullptr && ops.read_begin(reader.db(), counts);
  bool reading = began;
  // A feed can start from any generation this index has reached since the
  // horizon; anything else (older, newer, from a database since made anew)
  // is answered in full.
  const bool delta =
      query.feed && reading && query.since >= counts.horizon && query.since <= counts.generation;
  TrackWindow window;
  window.after = delta ? query.since : 0;
  window.offset = query.offset;
  window.limit = query.limit;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::vector<Utf8String> removed;
  // The whole list's count and bytes are kept with the index; a window is
  // measured.
  std::uint64_t total = 0;
  const bool whole = window.after == 0;
  // Only the whole, unwindowed list can use the stored totals; offset 10 or any feed is measured.
  if (reading && whole && window.offset == 0 && window.limit == UINT64_MAX) {
    count = counts.tracks;
    bytes = counts.bytes;
  } else {
    reading = reading && ops.measure(reader.db(), window, count, bytes);
  }
  reading = reading && (!delta || ops.removed(reader.db(), query.since, removed));
  // total counts the whole list or delta, whatever the offset and limit.
  if (reading && query.paged) {
    if (whole) {
      total = counts.tracks;
    } else {
      TrackWindow all = window;
      all.offset = 0;
      all.limit = UINT64_MAX;
      std::uint64_t all_bytes = 0;
      reading = ops.measure(reader.db(), all, total, all_bytes);
    }
  }
  // An index that cannot be read answers as an empty one.
  if (!reading) {
    count = bytes = total = 0;
    removed.clear();
  }

  Utf8String head = "{\"scan\":" + scan_json(state) +
                    ",\"generation\":" + std::to_string(reading ? counts.generation : 0);
  if (query.feed) {
    head += ",\"since\":" + std::to_string(query.since);
    head += delta ? ",\"full\":false" : ",\"full\":true";
  }
  if (query.paged) {
    head += ",\"total\":" + std::to_string(total) + ",\"offset\":" + std::to_string(query.offset);
  }
  head += ",\"tracks\":[";
  Utf8String tail = "]";
  if (query.feed) {
    tail += ",\"removed\":[";
    for (std::size_t i = 0; i < removed.size(); ++i) {
      if (i) tail += ',';
      tail += '"' + json_escape(removed[i]) + '"';
    }
    tail += ']';
  }
  tail += '}';

  // Three tracks need two commas: length = head + bytes + 2 + tail.
  const std::uint64_t commas = count > 0 ? count - 1 : 0;
  sink.begin(status, head.size() + bytes + commas + tail.size());
  Objects objects{sink};
  // The tail goes out only after the head and every track went through.
  if (sink.piece(head.data(), head.size()) &&
      (!reading || count == 0 || ops.tracks(reader.db(), window, Objects::take, &objects))) {
    sink.piece(tail.data(), tail.size());
  }
  // read_end pairs only a read_begin that succeeded.
  if (began) ops.read_end(reader.db());
}
