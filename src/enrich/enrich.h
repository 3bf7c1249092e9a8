// Part enrichment: stock, price, tier, maker and wiki link for one part,
// gathered from the sibling tools vexo-jlcpcb and vexo-wiki.
//
// Nothing here talks to a service itself; every problem (tool missing,
// failing, too slow, printing no JSON) only means that a tool contributes
// nothing. Safe to call from several threads at once.

#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexo::enrich {

// Defaults for the catalogue API (overridden by JLCPCB_API) and the wiki base
// address. No hosted services exist for this project: both can never
// resolve, so the tools fail cleanly unless configured.
inline constexpr std::string_view kDefaultJlcpcbApi = "https://jlcpcb-api.invalid";
inline constexpr std::string_view kWikiBase = "https://parts-wiki.invalid/";

// The tool runs one owner (the live server) has in flight, so that they can
// all be ended at once. stop() is final: it kills every tool of the group
// still running (with the processes they started), makes their run_tool
// calls return nothing at once, and refuses new runs. Thread-safe; must
// outlive every run_tool call given it.
class ToolGroup {
 public:
  ToolGroup();
  ~ToolGroup();
  ToolGroup(const ToolGroup&) = delete;
  ToolGroup& operator=(const ToolGroup&) = delete;

  void stop();
  bool stopped() const;
  // Readable (at end of file) once stop() has run; -1 when no pipe could be
  // made, in which case stop() only refuses new runs.
  int stop_fd() const { return stop_read_fd_; }

 private:
  int stop_read_fd_ = -1;
  int stop_write_fd_ = -1;
  std::atomic<bool> stopped_{false};
};

// The EnrichResult JSON text for one part (compact, keys in byte order), or
// {"error":"no data"}. Never fails. The tools run in `group` when given; a
// stopped group runs none.
std::string lookup_part(std::string_view mpn, std::string_view lcsc, ToolGroup* group = nullptr);

// Runs `program` (searched on PATH, never through a shell) with `args`, empty
// standard input; its standard output when it exits with success within
// `limit_seconds`. A tool that overruns is killed with every process it
// started, and so is one whose group is stopped; both give nothing.
std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args, double limit_seconds,
                                    ToolGroup* group = nullptr);

// The JSON value starting at the first "{" or "[" of `text` and running to
// its end (trailing white space allowed); nothing otherwise.
std::optional<nlohmann::json> parse_tool_json(std::string_view text);

}  // namespace vexo::enrich
