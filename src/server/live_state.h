// The live server's shared state: the sheet on show, the UI queues another
// program fills for the viewer, the viewer's console mirror, and the
// enrichment cache with its lookups in flight.
//
// This is the program's one piece of process-wide mutable state
// (live_server()). Six independent locks guard it: the sheet, the toast list,
// the command list, the console ring, the cache and the pending set. No
// operation holds two at once, and slow work (rendering, lookups) runs with
// none held. Tests build their own instances.

#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexo::server {

// The sheet on show (LiveState): empty until the first load, then the last
// load's name, composed SVG and compact metadata text.
class SheetSlot {
 public:
  void replace(std::string name, std::string svg, std::string meta_json);
  // The "/state" document {"name":…,"svg":…,"meta":…}, or "{}" while empty.
  // Built under the lock so a concurrent load never mixes two sheets.
  std::string state_document() const;

 private:
  struct Sheet {
    std::string name, svg, meta_json;
  };
  mutable std::mutex mutex_;
  std::optional<Sheet> sheet_;
};

// The toasts and drive-commands posted for the viewer, each list behind its
// own lock, unbounded, in arrival order. Entries are kept as JSON text.
class UiQueue {
 public:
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
  std::vector<std::string> toasts_;
  std::mutex cmd_mutex_;
  std::vector<std::string> cmds_;
};

// The last kCapacity console values the viewer posted, oldest first.
class ConsoleRing {
 public:
  static constexpr size_t kCapacity = 500;
  void append(const nlohmann::json& value);
  // {"lines":[…]}; removes nothing.
  std::string read() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Looks one part up; lookup_part in the program, a stand-in in tests.
using PartLookup = std::function<std::string(const std::string& mpn, const std::string& lcsc)>;

// EnrichCache and PendingLookups. Both are absent until reset(); while absent,
// finished lookups are not stored. Shared with the lookup threads and
// prefetch workers, which may outlive any request.
class Enrichment {
 public:
  explicit Enrichment(PartLookup lookup) : lookup_(std::move(lookup)) {}
  // Makes the cache and the pending set present and empty.
  void reset();
  // The stored answer for `key`, if the cache holds one.
  std::optional<std::string> cached(const std::string& key) const;
  // Marks `key` pending (making the set present); false when it already was.
  bool mark_pending(const std::string& key);
  void unmark_pending(const std::string& key);
  // Runs the lookup with no lock held, stores its answer (when the cache is
  // present) and clears the pending mark. Returns the answer.
  std::string lookup_and_cache(const std::string& mpn, const std::string& lcsc);

 private:
  PartLookup lookup_;
  mutable std::mutex cache_mutex_;
  std::optional<std::map<std::string, std::string>> cache_;
  std::mutex pending_mutex_;
  std::optional<std::set<std::string>> pending_;
};

// The enrichment key shared with the viewer: mpn + "|" + lcsc.
std::string enrich_key(const std::string& mpn, const std::string& lcsc);

// The "/enrich" answer: "{}" when both are empty, the cached text, or
// {"pending":true} after starting one lookup thread for a key not yet in
// flight. Never waits for a lookup.
std::string enrich_request(const std::shared_ptr<Enrichment>& enrichment, const std::string& mpn,
                           const std::string& lcsc);

// Looks every (value, lcsc) pair up in order on one background thread,
// without consulting or marking anything first. A failure to start the
// thread is ignored.
void start_prefetch(const std::shared_ptr<Enrichment>& enrichment,
                    std::vector<std::pair<std::string, std::string>> parts);

// Everything the routes read and write.
struct LiveServer {
  SheetSlot sheet;
  UiQueue ui;
  ConsoleRing console;
  std::shared_ptr<Enrichment> enrichment;
};

// The process-wide instance, created on first use and never destroyed, so
// that background lookups finishing during process exit find it intact.
LiveServer& live_server();

}  // namespace vexo::server
