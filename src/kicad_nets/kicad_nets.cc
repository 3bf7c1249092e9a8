#include "kicad_nets/kicad_nets.h"

#include "kicad_legacy/kicad_legacy.h"
#include "kicad_nets/design.h"
#include "kicad_nets/parts.h"

namespace vexo::kicad_nets {

DesignNets DesignNets::trace(const kicad_doc::Document& root, const SheetTextLoader& load) {
  const PartsLoader load_parts = [&load](const std::string& file) -> std::optional<FileParts> {
    if (!load) return std::nullopt;
    std::optional<std::string> text = load(file);
    if (!text) return std::nullopt;
    return reduce_document(kicad_legacy::document_of(*text, load, file));
  };
  DesignNets out;
  out.by_file_ = std::make_shared<const std::map<std::string, FileNets>>(
      trace_design(reduce_document(root), load_parts));
  return out;
}

bool DesignNets::apply(const std::string& file, kicad_doc::Document& doc) const {
  if (!by_file_) return false;
  const auto it = by_file_->find(file);
  if (it == by_file_->end()) return false;
  write_nets(it->second, doc);
  return true;
}

std::optional<std::string> DesignNets::sheet_path(const std::string& file) const {
  if (!by_file_) return std::nullopt;
  const auto it = by_file_->find(file);
  if (it == by_file_->end()) return std::nullopt;
  return it->second.sheet_path;
}

std::string assign_nets(kicad_doc::Document& doc, const DesignContext* context) {
  if (!context) {
    DesignNets::trace(doc, nullptr).apply("", doc);
    return "/";
  }
  std::optional<DesignNets>& traced = *context->traced;
  if (!traced) {
    if (context->file.empty()) {
      traced = DesignNets::trace(doc, context->load);
    } else {
      // A child drawn first: its design is traced from the root's file.
      std::optional<std::string> root_text =
          context->load ? context->load(context->root_file) : std::nullopt;
      if (root_text)
        traced = DesignNets::trace(
            kicad_legacy::document_of(*root_text, context->load, context->root_file), context->load);
    }
  }
  if (traced && traced->apply(context->file, doc)) return *traced->sheet_path(context->file);
  DesignNets::trace(doc, nullptr).apply("", doc);
  return "/";
}

}  // namespace vexo::kicad_nets
