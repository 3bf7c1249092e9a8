/*
 * Holds one design's instance table and renderer, drawing sheet instances when asked and keeping
 * up to kKeptSheets drawings, most recent first. replace and clear swap the design under the mutex
 * and bump the generation; sheet checks the kept list, then draws with the lock released and keeps
 * the result only if the generation is unchanged.
 */
#include "server/design_slot.h"

#include "sheet/text.h"

namespace vexo::server {

void DesignSlot::replace(std::string name, std::string design_json, InstanceRenderer render) {
  // The renderer goes into a shared pointer before locking, so sheet can copy it out and keep
  // drawing with it after a later replace.
  auto shared = std::make_shared<const InstanceRenderer>(std::move(render));
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = std::move(name);
  json_ = std::move(design_json);
  render_ = std::move(shared);
  kept_.clear();
  ++generation_;
}

void DesignSlot::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  json_.clear();
  render_.reset();
  kept_.clear();
  ++generation_;
}

std::string DesignSlot::document() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return json_.empty() ? "{}" : json_;
}

bool DesignSlot::must_draw(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!render_) return false;
  for (const auto& [key, drawn] : kept_)
    if (key == name) return false;
  return true;
}

std::optional<DesignSlot::Drawn> DesignSlot::sheet(const std::string& key) {
  std::shared_ptr<const InstanceRenderer> render;
  std::string name;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->first == key) {
        // Moving a hit to the front keeps the list in recency order, so pop_back drops the least
        // recently used drawing.
        kept_.splice(kept_.begin(), kept_, it);
        return *kept_.front().second;
      }
    render = render_;
    name = name_;
    generation = generation_;
  }
  if (!render) return std::nullopt;
  std::string canonical;
  std::optional<sheet::RenderedSheet> rendered = (*render)(key, canonical);
  if (!rendered) return std::nullopt;
  auto drawn = std::make_shared<Drawn>();
  drawn->key = std::move(canonical);
  drawn->name = std::move(name);
  for (const auto& c : rendered->meta.components)
    if (!c.value.empty() || !c.lcsc.empty()) drawn->parts.emplace_back(c.value, c.lcsc);
  drawn->meta_json = sheet::meta_json_compact(rendered->meta);
  // The state document embeds the drawing as a JSON string, which must be
  // valid UTF-8.
  drawn->svg = sheet::is_valid_utf8(rendered->svg) ? std::move(rendered->svg)
                                                    : sheet::decode_utf8_lossy(rendered->svg);
  std::lock_guard<std::mutex> lock(mutex_);
  // A replace or clear during the draw bumped generation_, so a drawing of the old design is
  // returned but not kept.
  if (generation == generation_) {
    kept_.emplace_front(drawn->key, drawn);
    if (kept_.size() > kKeptSheets) kept_.pop_back();
  }
  return *drawn;
}

}  // namespace vexo::server
