// The enrichment cache, its pending set and the fixed pool of lookup
// workers (declared in live_state.h).
//
// Every lookup runs on one of limits.workers threads that the Enrichment
// owns and joins, so the number of tool processes at once is bounded by the
// pool however many keys clients ask for; the queues and the cache are
// bounded in count and bytes by limits.

#include <cstdio>
#include <system_error>

#include "server/live_state.h"

namespace vexo::server {
namespace {

constexpr std::string_view kNoData = "{\"error\":\"no data\"}";

// `text` with control characters and backslashes escaped, for one console
// line that a hostile key cannot break or forge.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

Enrichment::Enrichment(PartLookup lookup, EnrichmentLimits limits)
    : lookup_(std::move(lookup)), limits_(limits) {}

Enrichment::~Enrichment() { stop(); }

void Enrichment::reset() {
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    cache_.clear();
    cache_order_.clear();
    cache_bytes_ = 0;
  }
  std::lock_guard<std::mutex> lock(work_mutex_);
  // Running lookups keep their marks: their keys are still in flight.
  for (const Job& job : requests_) unmark(enrich_key(job.mpn, job.lcsc));
  requests_.clear();
}

void Enrichment::start() {
  std::lock_guard<std::mutex> lock(work_mutex_);
  if (started_ || stopping_) return;
  started_ = true;
  for (size_t i = 0; i < limits_.workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; lookups still run, more slowly
    }
  }
}

void Enrichment::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(work_mutex_);
    stopping_ = true;
    requests_.clear();
    prefetch_.clear();
    prefetch_bytes_ = 0;
    pending_.clear();
    pending_bytes_ = 0;
    workers.swap(workers_);
  }
  work_cv_.notify_all();
  tools_.stop();  // running lookups end at once, with nothing to store
  for (std::thread& worker : workers) worker.join();
}

std::optional<std::string> Enrichment::cached(const std::string& key) const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  return it->second.answer;
}

void Enrichment::request(const std::string& mpn, const std::string& lcsc) {
  const std::string key = enrich_key(mpn, lcsc);
  {
    std::lock_guard<std::mutex> lock(work_mutex_);
    if (stopping_ || pending_.count(key) > 0 || key.size() > limits_.max_pending_bytes) return;
    while (pending_.size() >= limits_.max_keys ||
           pending_bytes_ + key.size() > limits_.max_pending_bytes) {
      // Full: the lookup that has waited longest gives way. When all are
      // running (a pool as large as the limit) the new key is not queued.
      if (requests_.empty()) return;
      unmark(enrich_key(requests_.front().mpn, requests_.front().lcsc));
      requests_.pop_front();
    }
    pending_.insert(key);
    pending_bytes_ += key.size();
    requests_.push_back({mpn, lcsc, true});
  }
  work_cv_.notify_one();
}

void Enrichment::prefetch(std::vector<std::pair<std::string, std::string>> parts) {
  if (parts.empty()) return;
  {
    std::lock_guard<std::mutex> lock(work_mutex_);
    if (stopping_) return;
    for (auto& [value, lcsc] : parts) {
      prefetch_bytes_ += value.size() + lcsc.size();
      prefetch_.push_back({std::move(value), std::move(lcsc), false});
    }
    while (!prefetch_.empty() && (prefetch_.size() > limits_.max_prefetch ||
                                  prefetch_bytes_ > limits_.max_prefetch_bytes)) {
      prefetch_bytes_ -= prefetch_.front().mpn.size() + prefetch_.front().lcsc.size();
      prefetch_.pop_front();
    }
  }
  work_cv_.notify_one();
}

size_t Enrichment::pending_count() const {
  std::lock_guard<std::mutex> lock(work_mutex_);
  return pending_.size();
}

// The next job for a worker: a requested lookup first, else the next
// prefetch pair when no other prefetch pair is running; nothing once
// stopping.
std::optional<Enrichment::Job> Enrichment::next_job() {
  std::unique_lock<std::mutex> lock(work_mutex_);
  work_cv_.wait(lock, [this] {
    return stopping_ || !requests_.empty() || (!prefetch_.empty() && !prefetch_running_);
  });
  if (stopping_) return std::nullopt;
  std::deque<Job>& queue = requests_.empty() ? prefetch_ : requests_;
  Job job = std::move(queue.front());
  queue.pop_front();
  if (!job.requested) {
    prefetch_running_ = true;
    prefetch_bytes_ -= job.mpn.size() + job.lcsc.size();
  }
  return job;
}

void Enrichment::work() {
  while (std::optional<Job> job = next_job()) {
    std::string answer = lookup_(job->mpn, job->lcsc, tools_);
    finish(*job, std::move(answer));
  }
}

// Stores the answer, then clears the job's mark, so that a request in
// between finds the answer rather than queueing the key again.
void Enrichment::finish(const Job& job, std::string answer) {
  const std::string key = enrich_key(job.mpn, job.lcsc);
  // A lookup cut short by stop() found nothing worth keeping.
  if (!tools_.stopped()) store(key, std::move(answer));
  {
    std::lock_guard<std::mutex> lock(work_mutex_);
    if (job.requested) {
      unmark(key);
    } else {
      prefetch_running_ = false;
    }
  }
  if (!job.requested) work_cv_.notify_one();
}

void Enrichment::unmark(const std::string& key) {
  if (pending_.erase(key) > 0) pending_bytes_ -= key.size();
}

void Enrichment::store(const std::string& key, std::string answer) {
  if (answer.size() > limits_.max_answer_bytes) {
    std::fprintf(stderr,
                 "[vexo-schematic] enrichment answer for %s dropped: %zu bytes, over the bound "
                 "of %zu\n",
                 printable(key.substr(0, 200)).c_str(), answer.size(), limits_.max_answer_bytes);
    answer = std::string(kNoData);
  }
  if (key.size() + answer.size() > limits_.max_cache_bytes) return;
  std::lock_guard<std::mutex> lock(cache_mutex_);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    cache_bytes_ = cache_bytes_ - it->second.answer.size() + answer.size();
    it->second.answer = std::move(answer);
    cache_order_.splice(cache_order_.end(), cache_order_, it->second.age);
  } else {
    cache_bytes_ += key.size() + answer.size();
    cache_order_.push_back(key);
    cache_.emplace(key, CacheSlot{std::move(answer), std::prev(cache_order_.end())});
  }
  while (cache_.size() > limits_.max_keys || cache_bytes_ > limits_.max_cache_bytes) {
    auto oldest = cache_.find(cache_order_.front());
    cache_bytes_ -= oldest->first.size() + oldest->second.answer.size();
    cache_.erase(oldest);
    cache_order_.pop_front();
  }
}

std::string enrich_key(const std::string& mpn, const std::string& lcsc) {
  return mpn + "|" + lcsc;
}

std::string enrich_request(const std::shared_ptr<Enrichment>& enrichment, const std::string& mpn,
                           const std::string& lcsc) {
  if (mpn.empty() && lcsc.empty()) return "{}";
  if (auto hit = enrichment->cached(enrich_key(mpn, lcsc))) return *hit;
  enrichment->request(mpn, lcsc);
  return "{\"pending\":true}";
}

void start_prefetch(const std::shared_ptr<Enrichment>& enrichment,
                    std::vector<std::pair<std::string, std::string>> parts) {
  enrichment->prefetch(std::move(parts));
}

}  // namespace vexo::server
