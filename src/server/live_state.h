// The live server's shared state: the sheet on show, the UI queues another
// program fills for the viewer, the viewer's console mirror, and the
// enrichment cache with its lookups in flight.
//
// This is the program's one piece of process-wide mutable state
// (live_server()). Six independent locks guard it: the sheet, the toast list,
// the command list, the console ring, the cache, and the pending set with the
// lookup queues. No operation holds two at once, and slow work (rendering,
// lookups) runs with none held. Every structure is bounded, so no client can
// make the server grow without end. Tests build their own instances.

#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "enrich/enrich.h"
#include "server/design_slot.h"
#include "server/limits.h"

namespace vexo::server {

// The sheet on show (LiveState): empty until the first load, then the last
// load's name, composed SVG and compact metadata text.
class SheetSlot {
 public:
  // The document is built here, by the caller (a load, off the serving
  // thread), so that answering "/state" costs no more than sharing it.
  // `sheet_key` names the design instance shown ("" for a sheet standing
  // alone).
  void replace(std::string name, std::string svg, std::string meta_json,
               std::string sheet_key = {});
  // The "/state" document {"name":…,"svg":…,"meta":…}, with "sheet":KEY
  // after them when the sheet is an instance of a design, or "{}" while
  // empty. A load never mixes two sheets: the document is replaced whole.
  std::string state_document() const;
  std::shared_ptr<const std::string> shared_state_document() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> document_;
};

// The toasts and drive-commands posted for the viewer, each list behind its
// own lock, in arrival order, at most kCapacity entries each: beyond that the
// oldest entry goes, so a queue nobody pulls cannot grow without end.
// Entries are kept as JSON text.
class UiQueue {
 public:
  static constexpr size_t kCapacity = 1000;
  // Queues {"message":…,"type":…} when `message` is a non-empty string; the
  // type is `type` when that is a string, else "info".
  void push_toast(const nlohmann::json* message, const nlohmann::json* type);
  // Queues `value` whole when its "action" is a non-empty string.
  void push_cmd(const nlohmann::json& value);
  // {"cmds":[…],"toasts":[…]}, emptying both lists: every entry reaches
  // exactly one caller.
  std::string pull();

 private:
  std::mutex toast_mutex_;
  std::deque<std::string> toasts_;
  std::mutex cmd_mutex_;
  std::deque<std::string> cmds_;
};

// The last console values the viewer posted, oldest first: at most
// kCapacity entries and kMaxBytes of JSON text, the oldest going first. A
// value whose text exceeds kMaxLineBytes is kept cut (cut_console_value).
class ConsoleRing {
 public:
  static constexpr size_t kCapacity = 500;
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxLineBytes = size_t{1} << 20;
  void append(const nlohmann::json& value);
  // {"lines":[…]}; removes nothing.
  std::string read() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
};

// The JSON text of a console value cut to at most `max_bytes`:
// {"cut":true,"level":…,"msg":…} with "msg" the longest leading part (whole
// characters) of the value's "msg" (or of the string, or of the value's own
// JSON text) that fits, and "level" kept when it is a short string. A value
// that fits is returned whole. `max_bytes` must leave room for the wrapper
// (at least 128).
std::string cut_console_value(const nlohmann::json& value, size_t max_bytes);

// How much the enrichment may hold and run at once (limits.h says why).
struct EnrichmentLimits {
  size_t workers = 4;                             // lookups running at the same time
  size_t max_keys = kMaxPendingKeys;              // cached answers, and pending keys, each
  size_t max_prefetch = kMaxPrefetchPairs;        // prefetch pairs waiting to run
  size_t max_cache_bytes = kMaxCacheBytes;        // keys and answers in the cache
  size_t max_answer_bytes = kMaxAnswerBytes;      // one cached answer
  size_t max_pending_bytes = kMaxPendingBytes;    // keys waiting or running
  size_t max_prefetch_bytes = kMaxPrefetchBytes;  // prefetch values and numbers waiting
};

// Looks one part up: lookup_part in the program, a stand-in in tests. The
// lookup runs its tools in `tools`, so that stopping the enrichment ends
// them.
using PartLookup = std::function<std::string(const std::string& mpn, const std::string& lcsc,
                                             enrich::ToolGroup& tools)>;

// EnrichCache, PendingLookups and the fixed pool of workers that fills
// them. Lookups asked for through "/enrich" queue ahead of the prefetch;
// a key is looked up by at most one of them at a time. Nothing runs before
// start(); stop() ends everything for good. Beyond max_keys or
// max_cache_bytes the oldest finished answer leaves the cache, and beyond
// max_keys or max_pending_bytes the oldest lookup still waiting leaves the
// queue (a later request asks again). An answer over max_answer_bytes is
// not kept: the part answers {"error":"no data"}, and a line on standard
// error says so.
class Enrichment {
 public:
  explicit Enrichment(PartLookup lookup, EnrichmentLimits limits = {});
  // Stops and joins the workers.
  ~Enrichment();
  Enrichment(const Enrichment&) = delete;
  Enrichment& operator=(const Enrichment&) = delete;

  // Empties the cache and the pending set (lookups waiting in the queue go
  // with it); a queued prefetch stays.
  void reset();
  // Starts the workers (once). A thread that fails to start leaves fewer.
  void start();
  // Takes no more work, drops what waits, kills the tools still running and
  // joins the workers. Final; later requests and prefetches are ignored.
  void stop();

  // The stored answer for `key`, if the cache holds one.
  std::optional<std::string> cached(const std::string& key) const;
  // Queues a lookup of (mpn, lcsc) unless its key is pending already.
  void request(const std::string& mpn, const std::string& lcsc);
  // Queues every pair, looked up one after the other in order, without
  // consulting the cache or the pending set.
  void prefetch(std::vector<std::pair<std::string, std::string>> parts);
  // Keys queued or running through request().
  size_t pending_count() const;

 private:
  struct Job {
    std::string mpn, lcsc;
    bool requested;  // through request(): clears its pending mark when done
  };
  struct CacheSlot {
    std::string answer;
    std::list<std::string>::iterator age;  // in cache_order_
  };
  void work();
  std::optional<Job> next_job();
  void finish(const Job& job, std::string answer);
  void store(const std::string& key, std::string answer);
  void unmark(const std::string& key);  // with work_mutex_ held

  const PartLookup lookup_;
  const EnrichmentLimits limits_;
  enrich::ToolGroup tools_;

  mutable std::mutex cache_mutex_;
  std::unordered_map<std::string, CacheSlot> cache_;
  std::list<std::string> cache_order_;  // oldest finished first
  size_t cache_bytes_ = 0;              // keys and answers in cache_

  mutable std::mutex work_mutex_;  // the pending set and both queues
  std::condition_variable work_cv_;
  std::unordered_set<std::string> pending_;
  size_t pending_bytes_ = 0;  // of the keys in pending_
  std::deque<Job> requests_;  // waiting; their keys are in pending_
  std::deque<Job> prefetch_;
  size_t prefetch_bytes_ = 0;
  bool prefetch_running_ = false;
  bool started_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The enrichment key shared with the viewer: mpn + "|" + lcsc.
std::string enrich_key(const std::string& mpn, const std::string& lcsc);

// The "/enrich" answer: "{}" when both are empty, the cached text, or
// {"pending":true} after queueing one lookup for a key not yet in flight.
// Never waits for a lookup.
std::string enrich_request(const std::shared_ptr<Enrichment>& enrichment, const std::string& mpn,
                           const std::string& lcsc);

// Queues every (value, lcsc) pair for looking up in order, without
// consulting or marking anything first.
void start_prefetch(const std::shared_ptr<Enrichment>& enrichment,
                    std::vector<std::pair<std::string, std::string>> parts);

// Everything the routes read and write.
struct LiveServer {
  SheetSlot sheet;
  UiQueue ui;
  ConsoleRing console;
  std::shared_ptr<Enrichment> enrichment;
  DesignSlot design;  // the design behind the sheet on show, when it has more than one
};

// The process-wide instance, created on first use and never destroyed; the
// server stops its enrichment workers before it returns.
LiveServer& live_server();

}  // namespace vexo::server
