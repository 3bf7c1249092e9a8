// Part enrichment: stock, price, tier, maker and wiki link for one part,
// gathered from the sibling tools vexo-jlcpcb and vexo-wiki.
//
// Nothing here talks to a service itself; every problem (tool missing,
// failing, too slow, printing no JSON) only means that a tool contributes
// nothing. Safe to call from several threads at once.

#pragma once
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

// The EnrichResult JSON text for one part (compact, keys in byte order), or
// {"error":"no data"}. Never fails.
std::string lookup_part(std::string_view mpn, std::string_view lcsc);

// Runs `program` (searched on PATH, never through a shell) with `args`, empty
// standard input; its standard output when it exits with success within
// `limit_seconds`. A tool that overruns is left running and its output
// dropped.
std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args, double limit_seconds);

// The JSON value starting at the first "{" or "[" of `text` and running to
// its end (trailing white space allowed); nothing otherwise.
std::optional<nlohmann::json> parse_tool_json(std::string_view text);

}  // namespace vexo::enrich
