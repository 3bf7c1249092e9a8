/*
 * Maps each HTTP request to a reply without any socket work. route_request splits the target at
 * the first "?" and sends GET and HEAD to route_get and POST to route_post; any other method is
 * not found. GET paths serve bundled assets or JSON from the live state, and a "sheet" query may
 * switch to or draw a design instance. POST bodies are parsed under a depth guard and handed to
 * the console, the UI queue or the sheet loader. draws_sheet repeats the same split so the serve
 * loop can tell in advance which requests may draw.
 */
#include "server/routes.h"

#include "assets/assets.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::server {
namespace {

using nlohmann::json;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kOk = "{\"ok\":true}";
constexpr std::string_view kVersion = "{\"name\":\"vexo-schematic\",\"version\":\"0.5.1\"}";

// Deeper posted values are refused: the JSON writer recurses once per level,
// and a hostile body must not be able to exhaust the stack.
constexpr int kMaxBodyDepth = 512;

RouteOutcome reply(std::string_view content_type, std::string_view body, int status = 200) {
  return {HttpReply{status, std::string(content_type), std::string(body)}, false};
}

RouteOutcome respond_json(std::string_view text) { return reply(kJson, text); }

RouteOutcome not_found() { return reply(kJson, "{\"error\":\"not found\"}", 404); }

// The result points into `value`, so it is valid only while `value` lives; a non-object and a
// missing key both give null.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the first `key` in a query text, decoded; empty when absent.
std::string query_value(std::string_view query, std::string_view key) {
  size_t start = 0;
  // Using <= lets the loop visit an empty final pair, so "a&" checks "a" and then ""; setting
  // start to end + 1 passes size after the last pair and ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    // A pair without "=" never matches, so a bare "sheet" yields empty, the same as an absent key;
    // the first matching pair wins, unlike in parse_enrich_query.
    if (pair.substr(0, eq) == key && eq != std::string_view::npos)
      return decode_query_value(pair.substr(eq + 1));
    start = end + 1;
  }
  return {};
}

// Makes the design instance `key` the sheet on show; an unknown key, or no
// design, leaves the sheet on show as it is.
void show_design_sheet(LiveServer& live, const std::string& key) {
  std::optional<DesignSlot::Drawn> drawn = live.design.sheet(key);
  if (!drawn) return;
  // drawn->key, not the requested name, becomes the state's sheet, so asking for "/A/" shows "k1"
  // in the tests.
  live.sheet.replace(drawn->name, std::move(drawn->svg), std::move(drawn->meta_json), drawn->key);
  start_prefetch(live.enrichment, std::move(drawn->parts));
}

// Instance `key` drawn, as {"sheet":KEY,"svg":…,"meta":…}, without making it
// the sheet on show: what the viewer prints beside the sheet it shows. An
// unknown key, or no design, is not found.
RouteOutcome design_sheet(LiveServer& live, const std::string& key) {
  std::optional<DesignSlot::Drawn> drawn = live.design.sheet(key);
  if (!drawn) return not_found();
  std::string body = "{\"sheet\":";
  body.reserve(drawn->svg.size() + drawn->svg.size() / 16 + drawn->meta_json.size() + 64);
  sheet::append_json_string(body, drawn->key);
  body += ",\"svg\":";
  sheet::append_json_string(body, drawn->svg);
  body += ",\"meta\":";
  body += drawn->meta_json.empty() ? "{}" : drawn->meta_json;
  body += '}';
  RouteOutcome out = respond_json("");
  out.reply.shared_body = std::make_shared<const std::string>(std::move(body));
  return out;
}

RouteOutcome route_get(LiveServer& live, std::string_view path, std::string_view query) {
  if (path == "/" || path == "/index.html")
    return reply("text/html; charset=utf-8", assets::index_html());
  if (path == "/viewer.js") return reply("application/javascript", assets::viewer_js());
  if (path == "/favicon.svg") return reply("image/svg+xml", assets::favicon_svg());
  if (path == "/state") {
    const std::string key = query_value(query, "sheet");
    // The switch happens before the state is read, so this reply already shows the requested
    // instance; an unknown key leaves the state as it was.
    if (!key.empty()) show_design_sheet(live, key);
    RouteOutcome state = respond_json("");
    state.reply.shared_body = live.sheet.shared_state_document();
    return state;
  }
  if (path == "/design") {
    const std::string key = query_value(query, "sheet");
    return key.empty() ? respond_json(live.design.document()) : design_sheet(live, key);
  }
  if (path == "/version") return respond_json(kVersion);
  if (path == "/console") return respond_json(live.console.read());
  if (path == "/ui/pull") return respond_json(live.ui.pull());
  if (path == "/enrich") {
    const EnrichQuery q = parse_enrich_query(query);
    return respond_json(enrich_request(live.enrichment, q.mpn, q.lcsc));
  }
  // Paths match exactly and case-sensitively before any decoding, so "/INDEX.HTML", "/state/" and
  // "/%73tate" are all not found.
  return not_found();
}

// A posted "/load": the schematic text under its name ("sheet" when the
// name is missing or not a string). Anything unusable changes nothing.
void load_posted_sheet(const json& value, const SheetLoader& load) {
  const json* text = member(value, "kicadSch");
  if (text == nullptr || !text->is_string()) return;
  const json* name = member(value, "name");
  load(name != nullptr && name->is_string() ? name->get<std::string>() : "sheet",
       text->get_ref<const std::string&>());
}

RouteOutcome route_post(LiveServer& live, const SheetLoader& load, std::string_view path,
                        std::string_view body) {
  // Unknown paths are refused before the body is parsed, so a POST to a wrong path costs no parse.
  const bool known = path == "/console" || path == "/ui/toast" || path == "/ui/cmd" ||
                     path == "/load" || path == "/shutdown";
  if (!known) return not_found();
  if (path == "/shutdown") return {HttpReply{200, std::string(kJson), std::string(kOk)}, true};

  // A body that is not valid UTF-8 is parsed as empty, which fails to parse, so it is discarded
  // like any other bad body and the route still answers ok.
  const json value = parse_body_json(sheet::is_valid_utf8(body) ? body : std::string_view());
  if (!value.is_discarded()) {
    if (path == "/console") {
      live.console.append(value);
    } else if (path == "/ui/toast") {
      live.ui.push_toast(member(value, "message"), member(value, "type"));
    } else if (path == "/ui/cmd") {
      live.ui.push_cmd(value);
    } else {
      load_posted_sheet(value, load);
    }
  }
  return respond_json(kOk);
}

}  // namespace

std::string decode_query_value(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
               hex_value(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // The decoded bytes may not form valid UTF-8 (for example "%FF"), and the lossy decode replaces
  // such sequences.
  return sheet::decode_utf8_lossy(bytes);
}

EnrichQuery parse_enrich_query(std::string_view query) {
  EnrichQuery q;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // Unlike query_value, a key without "=" matches with an empty value, and every matching pair
    // is decoded, so the last one wins.
    const std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    if (key == "mpn") q.mpn = decode_query_value(value);
    if (key == "lcsc") q.lcsc = decode_query_value(value);
    start = end + 1;
  }
  return q;
}

json parse_body_json(std::string_view body) {
  bool too_deep = false;
  // The callback runs for each parse event; once depth exceeds kMaxBodyDepth the flag stays set,
  // and returning false discards each element from then on.
  json::parser_callback_t guard = [&too_deep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxBodyDepth) too_deep = true;
    return !too_deep;
  };
  json value = json::parse(body, guard, /*allow_exceptions=*/false);
  if (too_deep) return json(json::value_t::discarded);
  return value;
}

bool draws_sheet(const LiveServer& live, std::string_view method, std::string_view target) {
  const size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  if (method == "POST") return path == "/load";
  const bool names_sheet = path == "/state" || path == "/design";
  if ((method != "GET" && method != "HEAD") || !names_sheet || mark == std::string_view::npos)
    return false;
  const std::string key = query_value(target.substr(mark + 1), "sheet");
  // The key is decoded the same way route_get decodes it, so "k%32" means "k2"; the design's
  // must_draw then decides whether that instance still needs drawing.
  return !key.empty() && live.design.must_draw(key);
}

RouteOutcome route_request(LiveServer& live, const SheetLoader& load, std::string_view method,
                           std::string_view target, std::string_view body) {
  const size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  // HEAD answers as GET does; the body is left out when the answer is sent.
  if (method == "GET" || method == "HEAD") return route_get(live, path, query);
  if (method == "POST") return route_post(live, load, path, body);
  return not_found();
}

}  // namespace vexo::server
