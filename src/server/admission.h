// Who gets the live server's scarce resources: memory for request bodies,
// connection slots, and, for peers outside this machine, entry at all.
//
// The server is shared by every client that reaches it, and one hostile
// client must not be able to take everything: bodies in flight share one
// budget (kMaxBodiesInFlight), connection slots go first to the peer that
// holds most of them and, within that peer, to the connection that has gone
// longest without being answered, and a peer that is not on loopback must
// show the run's token.

#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexo::server {

// Bytes of request bodies held at once, shared by every connection.
// Thread-safe: a body may be let go by the thread that ran its route.
class BodyBudget {
 public:
  explicit BodyBudget(size_t total) : total_(total) {}
  // Takes `bytes` when they fit under the total; false (nothing taken) when not.
  bool take(size_t bytes);
  void give_back(size_t bytes);
  size_t in_use() const { return used_; }

 private:
  const size_t total_;
  std::atomic<size_t> used_{0};
};

// One body's share of a BodyBudget, given back when the hold ends. A hold
// without a budget always grows (for callers that set no bound).
class BodyHold {
 public:
  BodyHold() = default;
  explicit BodyHold(BodyBudget* budget) : budget_(budget) {}
  BodyHold(BodyHold&& other) noexcept;
  BodyHold& operator=(BodyHold&& other) noexcept;
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;
  ~BodyHold() { release(); }

  // Holds at least `bytes` in all; false (holding what it held) when the
  // budget cannot give the rest.
  bool grow_to(size_t bytes);
  void release();
  size_t held() const { return held_; }

 private:
  BodyBudget* budget_ = nullptr;
  size_t held_ = 0;
};

// The open connections as the slot policy sees them. Not thread-safe: the
// serving thread owns it. Ids are the caller's.
class SlotTable {
 public:
  using Clock = std::chrono::steady_clock;

  void add(uint64_t id, const std::string& peer, Clock::time_point now);
  void remove(uint64_t id);
  // The connection was answered (or moved a good part of a body): it goes
  // to the back of its peer's line.
  void progress(uint64_t id, Clock::time_point now);
  // A busy connection (its answer being made or written) is never displaced.
  void set_busy(uint64_t id, bool busy);
  size_t size() const { return slots_.size(); }

  // The connection to close so that a newcomer gets a slot: of the peer
  // holding most slots that has an idle one, the idle one longest without
  // progress. Nothing when every connection is busy.
  std::optional<uint64_t> displaced() const;

 private:
  struct Slot {
    std::string peer;
    Clock::time_point since;
    bool busy = false;
  };
  struct Peer {
    size_t count = 0;
    std::set<std::pair<Clock::time_point, uint64_t>> idle;  // oldest first
  };
  std::unordered_map<uint64_t, Slot> slots_;
  std::map<std::string, Peer> peers_;
};

// A fresh random token for this run: 32 lower-case hex digits.
std::string make_run_token();

// The value of "token" in a request target's query, when it has one.
std::optional<std::string_view> target_token(std::string_view target);

// True when `given` equals `token`, compared in time that does not depend on
// where they differ.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace vexo::server
