/*
 * Builds the JSON texts the live routes hand out and keeps the bounded buffers behind them. Each
 * method serialises or cuts its text before taking its lock and holds that lock only for a swap,
 * push or copy, so no two locks are held together. The sheet document is shared by pointer and
 * replaced whole, the UI lists are drained by pull, and the console ring is read without draining.
 * live_server wires the real part lookup into the one shared instance.
 */
#include "server/live_state.h"

#include <algorithm>

#include "sheet/json.h"

namespace vexo::server {
namespace {

// `items` as a JSON array of texts that are already JSON.
void append_array(std::string& out, const std::deque<std::string>& items) {
  // Items are spliced in unescaped, so each must already be valid JSON; an empty deque gives [].
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  out += ']';
}

// Null for a non-object as well as for a missing key, so callers can treat arrays and scalars the
// same way.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool is_nonempty_string(const nlohmann::json* value) {
  return value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// Appends `entry`, dropping the oldest entries beyond `capacity`.
void push_bounded(std::deque<std::string>& queue, std::string entry, size_t capacity) {
  // Each push adds one entry, so the loop pops at most one; with capacity 1000 the 1001st push
  // drops the first.
  queue.push_back(std::move(entry));
  while (queue.size() > capacity) queue.pop_front();
}

// Bytes `c` takes once escaped in a JSON string (see sheet::append_json_string).
size_t escaped_size(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
    return 2;
  return c < 0x20 ? 6 : 1;
}

// Bytes of the UTF-8 sequence led by `c` (1 for a stray byte).
size_t sequence_size(unsigned char c) {
  // Continuation bytes 0x80–0xBF fall through to 1, so a stray one is stepped over alone instead
  // of stalling the scan.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// The longest leading part of the UTF-8 `text`, in whole characters, whose
// escaped form takes at most `budget` bytes.
std::string_view escaped_prefix(std::string_view text, size_t budget) {
  size_t end = 0, used = 0;
  while (end < text.size()) {
    // The min clips a sequence truncated at the end of the text, so the scan never reads past it.
    const size_t len = std::min(sequence_size(static_cast<unsigned char>(text[end])),
                                text.size() - end);
    size_t cost = 0;
    for (size_t i = 0; i < len; ++i) cost += escaped_size(static_cast<unsigned char>(text[end + i]));
    // Stops at the first character that does not fit rather than trying later, cheaper ones, so
    // the result stays a true prefix. With budget 89, eighty-eight 'a' then a two-byte é would
    // need 90, so the é is left out.
    if (used + cost > budget) break;
    used += cost;
    end += len;
  }
  return text.substr(0, end);
}

// A "level" longer than this is not worth keeping in a cut entry.
constexpr size_t kMaxKeptLevelBytes = 64;

}  // namespace

void SheetSlot::replace(std::string name, std::string svg, std::string meta_json,
                        std::string sheet_key) {
  auto out = std::make_shared<std::string>();
  // Escaping lengthens the SVG, allowed for here as one byte in sixteen, and 64 covers the fixed
  // keys and quotes, so one reservation usually suffices.
  out->reserve(svg.size() + svg.size() / 16 + meta_json.size() + name.size() + 64);
  *out += "{\"name\":";
  sheet::append_json_string(*out, name);
  *out += ",\"svg\":";
  sheet::append_json_string(*out, svg);
  svg = std::string();  // the drawing lives on in the document only
  *out += ",\"meta\":";
  *out += meta_json.empty() ? "{}" : meta_json;
  // The sheet key goes last and only when non-empty; the meta text before it is spliced raw, so it
  // must already be a JSON object, with {} for an empty one.
  if (!sheet_key.empty()) {
    *out += ",\"sheet\":";
    sheet::append_json_string(*out, sheet_key);
  }
  *out += '}';
  std::shared_ptr<const std::string> document = std::move(out);
  // Declared after document, the guard is released first, so the old text swapped into document is
  // freed, if this was its last owner, outside the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  document_.swap(document);
  // The old document goes when its last answer has been written.
}

std::string SheetSlot::state_document() const { return *shared_state_document(); }

std::shared_ptr<const std::string> SheetSlot::shared_state_document() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the pointer: the caller writes the text after the lock is gone, while a later
    // replace installs a new one.
    if (document_) return document_;
  }
  // While empty, each call builds its own {} rather than sharing a stored one.
  return std::make_shared<const std::string>("{}");
}

void UiQueue::push_toast(const nlohmann::json* message, const nlohmann::json* type) {
  if (!is_nonempty_string(message)) return;
  // A non-string type, such as 7, falls back to "info", while an empty string is kept as given;
  // keys come out sorted, message before type.
  nlohmann::json toast = {{"message", *message},
                          {"type", type != nullptr && type->is_string() ? *type : "info"}};
  // Serialised before locking, so the lock covers only the push.
  std::string text = sheet::write_json(toast);
  std::lock_guard<std::mutex> lock(toast_mutex_);
  push_bounded(toasts_, std::move(text), kCapacity);
}

void UiQueue::push_cmd(const nlohmann::json& value) {
  // member gives null for arrays and scalars, so only objects with a non-empty string action are
  // queued.
  if (!is_nonempty_string(member(value, "action"))) return;
  std::string text = sheet::write_json(value);
  std::lock_guard<std::mutex> lock(cmd_mutex_);
  push_bounded(cmds_, std::move(text), kCapacity);
}

std::string UiQueue::pull() {
  // Each list is swapped out under its own lock in turn, never both at once; an entry pushed
  // between the two swaps lands in this pull or the next, never in both.
  std::deque<std::string> toasts, cmds;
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

std::string cut_console_value(const nlohmann::json& value, size_t max_bytes) {
  std::string whole = sheet::write_json(value);
  // A value whose text already fits comes back unchanged, with no cut member.
  if (whole.size() <= max_bytes) return whole;
  const nlohmann::json* msg = member(value, "msg");
  const nlohmann::json* level = member(value, "level");
  // The text to shorten: the msg member when it is a string, else the value itself when it is a
  // string, else its whole JSON text, moved since nothing else needs it.
  std::string source;
  if (msg != nullptr && msg->is_string()) {
    source = msg->get<std::string>();
  } else if (value.is_string()) {
    source = value.get<std::string>();
  } else {
    source = std::move(whole);
  }
  nlohmann::json cut = {{"cut", true}, {"msg", ""}};
  if (level != nullptr && level->is_string() &&
      level->get_ref<const std::string&>().size() <= kMaxKeptLevelBytes)
    cut["level"] = *level;
  // The wrapper is measured with an empty msg, level included, and the msg may then use the rest:
  // with max_bytes 110 and no level, {"cut":true,"msg":""} takes 21, leaving 89.
  const size_t frame = sheet::write_json(cut).size();
  // A wrapper larger than max_bytes gives a budget of 0 rather than wrapping around, so the msg is
  // then empty.
  cut["msg"] = std::string(escaped_prefix(source, max_bytes > frame ? max_bytes - frame : 0));
  return sheet::write_json(cut);
}

void ConsoleRing::append(const nlohmann::json& value) {
  // Cut before locking, so the escaping scan of a large value runs outside the ring's lock.
  std::string text = cut_console_value(value, kMaxLineBytes);
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_ += text.size();
  lines_.push_back(std::move(text));
  // One line is at most kMaxLineBytes, under kMaxBytes, so the line just added is never the one
  // evicted.
  while (lines_.size() > kCapacity || bytes_ > kMaxBytes) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
}

std::string ConsoleRing::read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // 16 covers the {"lines":[ and ]} wrapper, and each line adds its text plus one comma, so the
  // output is reserved once.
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

LiveServer& live_server() {
  // Allocated and never deleted, so the instance outlives every static destructor at exit; the
  // local static makes first-call construction thread-safe. Members follow LiveServer's order:
  // sheet, ui, console, enrichment, design.
  static LiveServer* const instance = new LiveServer{
      {}, {}, {}, std::make_shared<Enrichment>([](const std::string& mpn, const std::string& lcsc,
                                                  enrich::ToolGroup& tools) {
        // The ToolGroup is handed on by address, so the tools lookup_part starts belong to the
        // enrichment's group and stop() can end them.
        return enrich::lookup_part(mpn, lcsc, &tools);
      }), {}};
  return *instance;
}

}  // namespace vexo::server
