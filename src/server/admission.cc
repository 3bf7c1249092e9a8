/*
 * Implements the admission pieces: an atomic byte budget with move-only holds on it, the per-peer
 * slot table that picks a connection to close, and the run token's creation, extraction from a
 * query and comparison. BodyHold takes from BodyBudget only the growth beyond what it already
 * holds, and returns everything on release or destruction. SlotTable keeps each idle connection in
 * its peer's set ordered by time, so the oldest is that set's first element.
 */
#include "server/admission.h"

#include <random>

namespace vexo::server {

bool BodyBudget::take(size_t bytes) {
  size_t used = used_.load();
  do {
    // Written as used > total_ - bytes so that used + bytes is never formed when it would exceed
    // the total or wrap. A failed exchange reloads `used`, and the check runs again.
    if (bytes > total_ || used > total_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

void BodyBudget::give_back(size_t bytes) { used_.fetch_sub(bytes); }

BodyHold::BodyHold(BodyHold&& other) noexcept : budget_(other.budget_), held_(other.held_) {
  // Zeroing the source's hold keeps its destructor from giving the same bytes back a second time.
  other.held_ = 0;
}

BodyHold& BodyHold::operator=(BodyHold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    held_ = other.held_;
    other.held_ = 0;
  }
  return *this;
}

bool BodyHold::grow_to(size_t bytes) {
  if (bytes <= held_) return true;
  // Only the growth is taken: holding 40, grow_to(60) takes 20.
  if (budget_ != nullptr && !budget_->take(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void BodyHold::release() {
  if (budget_ != nullptr && held_ > 0) budget_->give_back(held_);
  held_ = 0;
}

void SlotTable::add(uint64_t id, const std::string& peer, Clock::time_point now) {
  slots_[id] = Slot{peer, now, false};
  Peer& p = peers_[peer];
  ++p.count;
  p.idle.insert({now, id});
}

void SlotTable::remove(uint64_t id) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  auto peer = peers_.find(it->second.peer);
  peer->second.idle.erase({it->second.since, id});
  if (--peer->second.count == 0) peers_.erase(peer);
  slots_.erase(it);
}

void SlotTable::progress(uint64_t id, Clock::time_point now) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  Slot& slot = it->second;
  Peer& peer = peers_[slot.peer];
  if (!slot.busy) {
    peer.idle.erase({slot.since, id});
    peer.idle.insert({now, id});
  }
  slot.since = now;
}

void SlotTable::set_busy(uint64_t id, bool busy) {
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.busy == busy) return;
  Slot& slot = it->second;
  Peer& peer = peers_[slot.peer];
  if (busy) {
    peer.idle.erase({slot.since, id});
  } else {
    peer.idle.insert({slot.since, id});
  }
  slot.busy = busy;
}

std::optional<uint64_t> SlotTable::displaced() const {
  const Peer* largest = nullptr;
  // The strict > keeps the first peer in name order when counts tie. Peers with no idle slot are
  // passed over.
  for (const auto& [name, peer] : peers_)
    if (!peer.idle.empty() && (largest == nullptr || peer.count > largest->count)) largest = &peer;
  if (largest == nullptr) return std::nullopt;
  return largest->idle.begin()->second;
}

std::string make_run_token() {
  // The kernel's generator; std::random_device reads it on Linux.
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    uint32_t word = source();
    for (int j = 0; j < 8; ++j, word >>= 4) token += kHex[word & 0xF];
  }
  return token;
}

std::optional<std::string_view> target_token(std::string_view target) {
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // Pairs are matched by exact prefix, so "mytoken=" does not count. The value is returned
    // undecoded and may be empty.
    if (pair.substr(0, 6) == "token=") return pair.substr(6);
    if (end == std::string_view::npos) break;
    query = query.substr(end + 1);
  }
  return std::nullopt;
}

bool token_matches(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

}  // namespace vexo::server
