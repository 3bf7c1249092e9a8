// The viewer page, script and icon, compiled into the program.
//
// The files beside this header are the sources; the build turns each into a
// constant byte array (cmake/embed_asset.cmake), so serving or embedding them
// never touches the disk.

#pragma once
#include <string_view>

namespace vexo::assets {

std::string_view index_html();   // the page template (holds the viewer.js script tag once)
std::string_view viewer_js();    // the viewer script (assets/viewer/*.js joined in name order)
std::string_view favicon_svg();  // the page icon

}  // namespace vexo::assets
