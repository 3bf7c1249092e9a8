// lookup_part: the catalogue tool first, then the wiki tool, each read
// leniently (a member of the wrong JSON type counts as missing).

#include "enrich/enrich.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::enrich {
namespace {

using nlohmann::json;

constexpr double kCatalogueLimitSeconds = 20;
constexpr double kWikiLimitSeconds = 12;
constexpr size_t kMinWikiQueryBytes = 3;
constexpr size_t kMinWikiTitleBytes = 3;

// "C" followed by one or more ASCII digits.
bool usable_lcsc(std::string_view lcsc) {
  if (lcsc.size() < 2 || lcsc[0] != 'C') return false;
  for (char c : lcsc.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// JLCPCB_API when set and valid UTF-8 (empty included), else the default.
std::string catalogue_api() {
  const char* env = std::getenv("JLCPCB_API");
  if (env != nullptr && sheet::is_valid_utf8(env)) return env;
  return std::string(kDefaultJlcpcbApi);
}

// The member `key` of an object, or nullptr (not an object, or missing).
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* string_member(const json& value, const char* key) {
  const json* m = member(value, key);
  return m != nullptr && m->is_string() ? m : nullptr;
}

const json* integer_member(const json& value, const char* key) {
  const json* m = member(value, key);
  return m != nullptr && m->is_number_integer() ? m : nullptr;
}

bool is_true(const json& value, const char* key) {
  const json* m = member(value, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

// "$" and the price with exactly four decimals.
std::string format_price(double usd) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "$%.4f", usd);
  return buf;
}

// Reads the first catalogue component into `result`; returns the maker's
// part number ("mfr") when the component names one.
std::string read_catalogue(const json& answer, json& result) {
  const json* components = member(answer, "components");
  if (components == nullptr || !components->is_array() || components->empty()) return "";
  const json& comp = components->front();

  if (const json* stock = integer_member(comp, "stock")) {
    const bool fits = stock->is_number_unsigned()
                          ? stock->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())
                          : true;
    if (fits) result["stock"] = stock->get<int64_t>();
  }
  if (const json* price = member(comp, "unit_price_usd"); price != nullptr && price->is_number())
    result["price"] = format_price(price->get<double>());
  result["tier"] = is_true(comp, "is_basic")       ? "Basic"
                   : is_true(comp, "is_preferred") ? "Preferred"
                                                   : "Extended";
  if (const json* popularity = integer_member(comp, "popularity")) result["popularity"] = *popularity;
  if (const json* url = string_member(comp, "jlcpcb_url")) result["jlc_url"] = *url;
  std::string maker_part;
  if (const json* mfr = string_member(comp, "mfr")) maker_part = mfr->get<std::string>();
  if (const json* maker = string_member(comp, "manufacturer")) result["mfr"] = *maker;
  return maker_part;
}

std::string string_or_empty(const json& value, const char* key) {
  const json* m = string_member(value, key);
  return m != nullptr ? m->get<std::string>() : std::string();
}

// Adds the wiki link and, when the catalogue gave none, the popularity of
// the first result whose title matches `query` in either direction.
void read_wiki(const json& answer, std::string_view query, json& result) {
  const json* data = member(answer, "data");
  const json* results = data != nullptr ? member(*data, "results") : nullptr;
  if (results == nullptr || !results->is_array()) return;
  const std::string q = sheet::to_lower_unicode(
      sheet::is_valid_utf8(query) ? std::string(query) : sheet::decode_utf8_lossy(query));
  for (const json& r : *results) {
    const std::string t = sheet::to_lower_unicode(string_or_empty(r, "title"));
    if (t.size() < kMinWikiTitleBytes) continue;
    if (t != q && q.find(t) == std::string::npos && t.find(q) == std::string::npos) continue;
    const std::string slug = string_or_empty(r, "slug");
    if (!slug.empty())
      result["wiki_url"] = std::string(kWikiBase) + string_or_empty(r, "owner") + "/" + slug;
    if (!result.contains("popularity")) {
      const json* vouches = integer_member(r, "vouch_count");
      result["popularity"] = vouches != nullptr ? *vouches : json(0);
    }
    return;
  }
}

}  // namespace

std::optional<nlohmann::json> parse_tool_json(std::string_view text) {
  const size_t start = text.find_first_of("{[");
  if (start == std::string_view::npos) return std::nullopt;
  json value = json::parse(text.substr(start), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string lookup_part(std::string_view mpn, std::string_view lcsc, ToolGroup* group) {
  json result = json::object();
  std::string maker_part;
  if (usable_lcsc(lcsc)) {
    // Options first, then "--": nothing taken from a sheet can pass for an
    // option.
    const auto out = run_tool(
        "vexo-jlcpcb", {"search", "--limit", "1", "--api", catalogue_api(), "--", std::string(lcsc)},
        kCatalogueLimitSeconds, group);
    if (out) {
      if (auto answer = parse_tool_json(*out)) maker_part = read_catalogue(*answer, result);
    }
  }

  const std::string query = maker_part.empty() ? std::string(mpn) : maker_part;
  if (query.size() >= kMinWikiQueryBytes) {
    const auto out = run_tool("vexo-wiki",
                              {"discover", "search", "--limit", "5", "--json", "--", query},
                              kWikiLimitSeconds, group);
    if (out) {
      if (auto answer = parse_tool_json(*out)) read_wiki(*answer, query, result);
    }
  }

  if (!maker_part.empty()) result["mpn"] = maker_part;
  if (result.empty()) return "{\"error\":\"no data\"}";
  return sheet::write_json(result);
}

}  // namespace vexo::enrich
