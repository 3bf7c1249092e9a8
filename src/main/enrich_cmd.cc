// enrich: one part's lookup as JSON on stdout, for a host application that
// answers an embedded viewer's enrichment requests itself.

#include <cstdio>

#include "enrich/enrich.h"
#include "main/commands.h"

namespace vexo::cli {

Status cmd_enrich(const std::string& mpn, const std::string& lcsc) {
  const std::string answer = enrich::lookup_part(mpn, lcsc) + "\n";
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fflush(stdout);
  return Status::Ok();
}

}  // namespace vexo::cli
