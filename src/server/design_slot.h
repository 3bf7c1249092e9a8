// The design behind the sheet on show in the live server: the instance table
// the viewer reads (GET /design) and the drawings of its sheet instances,
// each drawn when first asked for (GET /state?sheet=KEY) and kept.
//
// Part of the live state (live_state.h); one lock, never held while a sheet
// is drawn, so a slow drawing holds up no other route's state.

#pragma once
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sheet/sheet.h"

namespace vexo::server {

// Draws the instance a name names (an instance key, path, sheet path or
// page), setting `key` to the instance's key; nothing when the name names
// none or its file cannot be read.
using InstanceRenderer =
    std::function<std::optional<sheet::RenderedSheet>(const std::string& name, std::string& key)>;

class DesignSlot {
 public:
  // Drawn sheets kept; older ones are drawn again when asked for.
  static constexpr size_t kKeptSheets = 16;

  // The design of the sheet on show: its table (JSON) and how to draw an
  // instance. Forgets the drawings kept for the design before.
  void replace(std::string name, std::string design_json, InstanceRenderer render);
  // No design: a posted sheet stands alone.
  void clear();
  // The instance table, or "{}" without a design.
  std::string document() const;
  // Instance `key` drawn, with its UTF-8-safe SVG and compact metadata JSON;
  // nothing without a design or when `render` gives nothing.
  struct Drawn {
    std::string name;  // the design's name, as the sheet on show is named
    std::string key;   // the instance's key
    std::string svg, meta_json;
    std::vector<std::pair<std::string, std::string>> parts;  // (value, lcsc) to prefetch
  };
  std::optional<Drawn> sheet(const std::string& key);
  // Whether sheet(name) would have to draw: a design is loaded and no
  // drawing is kept under `name`. Any thread; a hint only, as another
  // request may draw or drop the sheet meanwhile.
  bool must_draw(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::string name_, json_;
  std::shared_ptr<const InstanceRenderer> render_;
  uint64_t generation_ = 0;  // bumped by replace/clear: a drawing of an older design is not kept
  std::list<std::pair<std::string, std::shared_ptr<const Drawn>>> kept_;  // most recent first
};

}  // namespace vexo::server
