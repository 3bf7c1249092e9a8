/*
 * Wraps the build-generated byte arrays and their lengths, declared in detail, as string_views.
 * Each accessor returns a view over static data, with no copy or file read.
 */
#include "assets/assets.h"

#include <cstddef>

namespace vexo::assets {
namespace detail {
extern const char index_html[];
extern const std::size_t index_html_size;
extern const char viewer_js[];
extern const std::size_t viewer_js_size;
extern const char favicon_svg[];
extern const std::size_t favicon_svg_size;
}  // namespace detail

std::string_view index_html() { return {detail::index_html, detail::index_html_size}; }
std::string_view viewer_js() { return {detail::viewer_js, detail::viewer_js_size}; }
std::string_view favicon_svg() { return {detail::favicon_svg, detail::favicon_svg_size}; }

}  // namespace vexo::assets
