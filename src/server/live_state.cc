#include "server/live_state.h"

#include <thread>

#include "enrich/enrich.h"
#include "sheet/json.h"

namespace vexo::server {
namespace {

// `items` as a JSON array of texts that are already JSON.
void append_array(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  out += ']';
}

const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool is_nonempty_string(const nlohmann::json* value) {
  return value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty();
}

}  // namespace

void SheetSlot::replace(std::string name, std::string svg, std::string meta_json) {
  Sheet sheet{std::move(name), std::move(svg), std::move(meta_json)};
  std::lock_guard<std::mutex> lock(mutex_);
  sheet_ = std::move(sheet);
}

std::string SheetSlot::state_document() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sheet_) return "{}";
  std::string out;
  out.reserve(sheet_->svg.size() + sheet_->meta_json.size() + sheet_->name.size() + 64);
  out += "{\"name\":";
  sheet::append_json_string(out, sheet_->name);
  out += ",\"svg\":";
  sheet::append_json_string(out, sheet_->svg);
  out += ",\"meta\":";
  out += sheet_->meta_json.empty() ? "{}" : sheet_->meta_json;
  out += '}';
  return out;
}

void UiQueue::push_toast(const nlohmann::json* message, const nlohmann::json* type) {
  if (!is_nonempty_string(message)) return;
  nlohmann::json toast = {{"message", *message},
                          {"type", type != nullptr && type->is_string() ? *type : "info"}};
  std::string text = sheet::write_json(toast);
  std::lock_guard<std::mutex> lock(toast_mutex_);
  toasts_.push_back(std::move(text));
}

void UiQueue::push_cmd(const nlohmann::json& value) {
  if (!is_nonempty_string(member(value, "action"))) return;
  std::string text = sheet::write_json(value);
  std::lock_guard<std::mutex> lock(cmd_mutex_);
  cmds_.push_back(std::move(text));
}

std::string UiQueue::pull() {
  std::vector<std::string> toasts, cmds;
  {
    std::lock_guard<std::mutex> lock(toast_mutex_);
    toasts.swap(toasts_);
  }
  {
    std::lock_guard<std::mutex> lock(cmd_mutex_);
    cmds.swap(cmds_);
  }
  std::string out = "{\"cmds\":";
  append_array(out, cmds);
  out += ",\"toasts\":";
  append_array(out, toasts);
  out += '}';
  return out;
}

void ConsoleRing::append(const nlohmann::json& value) {
  std::string text = sheet::write_json(value);
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(text));
  while (lines_.size() > kCapacity) lines_.pop_front();
}

std::string ConsoleRing::read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t size = 16;
  for (const auto& line : lines_) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  out += "{\"lines\":[";
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += ',';
    out += lines_[i];
  }
  out += "]}";
  return out;
}

void Enrichment::reset() {
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    cache_.emplace();
  }
  std::lock_guard<std::mutex> lock(pending_mutex_);
  pending_.emplace();
}

std::optional<std::string> Enrichment::cached(const std::string& key) const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  if (!cache_) return std::nullopt;
  auto it = cache_->find(key);
  if (it == cache_->end()) return std::nullopt;
  return it->second;
}

bool Enrichment::mark_pending(const std::string& key) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  if (!pending_) pending_.emplace();
  return pending_->insert(key).second;
}

void Enrichment::unmark_pending(const std::string& key) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  if (pending_) pending_->erase(key);
}

std::string Enrichment::lookup_and_cache(const std::string& mpn, const std::string& lcsc) {
  const std::string key = enrich_key(mpn, lcsc);
  std::string result = lookup_(mpn, lcsc);
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    if (cache_) (*cache_)[key] = result;
  }
  unmark_pending(key);
  return result;
}

std::string enrich_key(const std::string& mpn, const std::string& lcsc) {
  return mpn + "|" + lcsc;
}

std::string enrich_request(const std::shared_ptr<Enrichment>& enrichment, const std::string& mpn,
                           const std::string& lcsc) {
  if (mpn.empty() && lcsc.empty()) return "{}";
  const std::string key = enrich_key(mpn, lcsc);
  if (auto hit = enrichment->cached(key)) return *hit;
  if (enrichment->mark_pending(key)) {
    try {
      std::thread([enrichment, mpn, lcsc] { enrichment->lookup_and_cache(mpn, lcsc); }).detach();
    } catch (const std::system_error&) {
      // No thread: nothing will clear the mark, so drop it and let a later
      // request try again.
      enrichment->unmark_pending(key);
    }
  }
  return "{\"pending\":true}";
}

void start_prefetch(const std::shared_ptr<Enrichment>& enrichment,
                    std::vector<std::pair<std::string, std::string>> parts) {
  if (parts.empty()) return;
  try {
    std::thread([enrichment, parts = std::move(parts)] {
      for (const auto& [value, lcsc] : parts) enrichment->lookup_and_cache(value, lcsc);
    }).detach();
  } catch (const std::system_error&) {
    // The sheet is loaded either way; its parts are looked up on hover.
  }
}

LiveServer& live_server() {
  static LiveServer* const instance = new LiveServer{
      {}, {}, {}, std::make_shared<Enrichment>([](const std::string& mpn, const std::string& lcsc) {
        return enrich::lookup_part(mpn, lcsc);
      })};
  return *instance;
}

}  // namespace vexo::server
