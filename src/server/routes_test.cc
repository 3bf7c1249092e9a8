/*
 * Tests the routing contract through a Fixture whose enrichment stub answers every lookup with a
 * fixed error and whose loader records posted sheets instead of drawing them. Table cases cover
 * query decoding, design instances, which requests draw, fixed answers, ignored bad posts, the
 * depth guard, load naming, shutdown and a background enrichment lookup.
 */
#include "server/routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assets/assets.h"

namespace vexo::server {
namespace {

TEST(DecodeQueryValue, EscapesPlusAndLiteralPercent) {
  struct Case {
    const char* raw;
    const char* want;
  };
  // In "%%41" the first "%" is followed by another "%", not a hex digit, so it stays literal and
  // "%41" decodes to "A". "%FF" decodes to one byte that is not valid UTF-8, so it comes back
  // replaced.
  const Case cases[] = {
      {"4.7k%CE%A9", "4.7k\xCE\xA9"},
      {"%ce%a9", "\xCE\xA9"},
      {"a+b", "a b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%%41", "%A"},
      {"%2B", "+"},
      {"%FF", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_query_value(c.raw), c.want) << c.raw;
}

TEST(ParseEnrichQuery, PairsAndRepeats) {
  struct Case {
    const char* query;
    const char* mpn;
    const char* lcsc;
  };
  // A later "mpn" replaces an earlier one, and a bare "mpn" sets it empty. Only the first "="
  // splits a pair, so lcsc is "C1=2". Keys are case-sensitive, so "MPN" is ignored. The empty pair
  // between "&&" is skipped, and a "?" inside a value is kept.
  const Case cases[] = {
      {"mpn=10k&lcsc=C25804", "10k", "C25804"},
      {"lcsc=C1&mpn=a&mpn=b", "b", "C1"},
      {"mpn&lcsc=C1=2", "", "C1=2"},
      {"MPN=x&&mpn=a?b", "a?b", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const EnrichQuery q = parse_enrich_query(c.query);
    EXPECT_EQ(q.mpn, c.mpn) << c.query;
    EXPECT_EQ(q.lcsc, c.lcsc) << c.query;
  }
}

// A live state whose loads are recorded instead of rendered.
struct Fixture {
  // The stub answers every lookup with the same error JSON, which EnrichDecodesItsQuery later
  // expects to find cached.
  LiveServer live{{}, {}, {}, std::make_shared<Enrichment>([](const std::string&, const std::string&,
                                                                  enrich::ToolGroup&) {
                    return std::string("{\"error\":\"no data\"}");
                  }), {}};
  std::vector<std::pair<std::string, std::string>> loads;
  // The loader captures `this`, so a Fixture must not be copied or moved once built, or loads
  // would be recorded into the old object.
  SheetLoader load = [this](const std::string& name, std::string_view text) {
    loads.emplace_back(name, std::string(text));
  };
  RouteOutcome get(const char* target) { return route_request(live, load, "GET", target, ""); }
  RouteOutcome post(const char* target, std::string_view body) {
    return route_request(live, load, "POST", target, body);
  }
};

TEST(RouteRequest, ADesignsInstancesOpenByNameAndTheStateFollows) {
  Fixture f;
  EXPECT_EQ(f.get("/design").reply.body, "{}");
  int drawn = 0;
  // The renderer draws only "/A/" or "k1", both under the key "k1", and counts its calls in
  // `drawn`.
  f.live.design.replace("top", R"({"instances":[]})",
                        [&drawn](const std::string& name, std::string& key) -> std::optional<sheet::RenderedSheet> {
                          if (name != "/A/" && name != "k1") return std::nullopt;
                          ++drawn;
                          key = "k1";
                          return sheet::RenderedSheet{"<svg>A</svg>", {}};
                        });
  EXPECT_EQ(f.get("/design").reply.body, R"({"instances":[]})");
  f.live.sheet.replace("top", "<svg>root</svg>", "{}", "__root__");
  struct Case {
    const char* target;
    std::string sheet;  // the state's "sheet" after the request
  };
  // Cases run in order against one state: an unknown name keeps __root__, the encoded "/A/" draws
  // and shows k1, a bare /state leaves k1, and asking for k1 shows it again without a second draw.
  const Case cases[] = {{"/state?sheet=nope", "__root__"}, {"/state?sheet=%2FA%2F", "k1"},
                        {"/state", "k1"}, {"/state?sheet=k1", "k1"}};
  for (const Case& c : cases) {
    const RouteOutcome out = f.get(c.target);
    const nlohmann::json state =
        nlohmann::json::parse(out.reply.shared_body ? *out.reply.shared_body : out.reply.body);
    EXPECT_EQ(state.value("sheet", ""), c.sheet) << c.target;
  }
  EXPECT_EQ(drawn, 1) << "a drawn instance is kept";
  // An instance asked for beside the sheet on show (to print it) leaves the
  // sheet on show as it is.
  f.live.sheet.replace("top", "<svg>root</svg>", "{}", "__root__");
  const RouteOutcome beside = f.get("/design?sheet=%2FA%2F");
  ASSERT_TRUE(beside.reply.shared_body);
  const nlohmann::json drawing = nlohmann::json::parse(*beside.reply.shared_body);
  EXPECT_EQ(drawing.value("sheet", ""), "k1");
  EXPECT_EQ(drawing.value("svg", ""), "<svg>A</svg>");
  EXPECT_TRUE(drawing["meta"].is_object());
  EXPECT_EQ(f.get("/design?sheet=nope").reply.status, 404);
  EXPECT_EQ(nlohmann::json::parse(f.live.sheet.state_document()).value("sheet", ""), "__root__");
  // A posted sheet stands alone: the design is forgotten with it.
  f.live.design.clear();
  EXPECT_EQ(f.get("/design").reply.body, "{}");
}

// What may draw leaves the serving thread; a sheet already drawn is answered
// there, and so is everything without a design.
TEST(DrawsSheet, LoadsAndInstancesNotYetDrawn) {
  Fixture f;
  EXPECT_FALSE(draws_sheet(f.live, "GET", "/state?sheet=k1")) << "no design";
  f.live.design.replace("top", "{}", [](const std::string& name, std::string& key) -> std::optional<sheet::RenderedSheet> {
    key = name;
    return sheet::RenderedSheet{"<svg/>", {}};
  });
  // Drawing k1 here makes it already drawn, so in the cases below only k2 still counts as needing
  // a draw.
  f.get("/state?sheet=k1");
  struct Case {
    const char* method;
    const char* target;
    bool draws;
  };
  // "k%32" decodes to "k2" and draws; an empty sheet value, a GET of /load and a POST of /state
  // with a key do not draw.
  const Case cases[] = {
      {"POST", "/load", true},           {"POST", "/load?x=1", true},
      {"POST", "/console", false},       {"GET", "/load", false},
      {"GET", "/state", false},          {"GET", "/state?sheet=", false},
      {"GET", "/state?sheet=k2", true},  {"HEAD", "/state?sheet=k2", true},
      {"GET", "/state?x=1&sheet=k%32", true}, {"GET", "/state?sheet=k1", false},
      {"GET", "/design?sheet=k2", true}, {"GET", "/design?sheet=k1", false},
      {"GET", "/design", false},         {"POST", "/state?sheet=k2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(draws_sheet(f.live, c.method, c.target), c.draws) << c.method << ' ' << c.target;
}

TEST(RouteRequest, StaticAndFixedAnswers) {
  Fixture f;
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string type;
    std::string body;
  };
  const std::string json = "application/json", not_found = R"({"error":"not found"})";
  // Only exact paths match: the query is dropped for "/", while a case change, a trailing slash, a
  // percent-escaped letter and a GET of /shutdown are all not found, as is any method other than
  // GET, HEAD and POST.
  const Case cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8", std::string(assets::index_html())},
      {"GET", "/?sheet=power.kicad_sch", 200, "text/html; charset=utf-8",
       std::string(assets::index_html())},
      {"GET", "/index.html", 200, "text/html; charset=utf-8", std::string(assets::index_html())},
      {"GET", "/viewer.js", 200, "application/javascript", std::string(assets::viewer_js())},
      {"GET", "/favicon.svg", 200, "image/svg+xml", std::string(assets::favicon_svg())},
      {"GET", "/state?x=1", 200, json, "{}"},
      {"GET", "/version", 200, json, R"({"name":"vexo-schematic","version":"0.5.1"})"},
      {"GET", "/console", 200, json, R"({"lines":[]})"},
      {"GET", "/ui/pull", 200, json, R"({"cmds":[],"toasts":[]})"},
      {"GET", "/enrich", 200, json, "{}"},
      {"GET", "/enrich?mpn=&lcsc=", 200, json, "{}"},
      {"GET", "/INDEX.HTML", 404, json, not_found},
      {"GET", "/state/", 404, json, not_found},
      {"GET", "/%73tate", 404, json, not_found},
      {"GET", "/shutdown", 404, json, not_found},
      // HEAD answers as GET (the body is left out when sent).
      {"HEAD", "/", 200, "text/html; charset=utf-8", std::string(assets::index_html())},
      {"HEAD", "/version", 200, json, R"({"name":"vexo-schematic","version":"0.5.1"})"},
      {"HEAD", "/shutdown", 404, json, not_found},
      {"PUT", "/load", 404, json, not_found},
      {"DELETE", "/console", 404, json, not_found},
      {"POST", "/", 404, json, not_found},
      {"POST", "/state", 404, json, not_found},
  };
  for (const auto& c : cases) {
    const RouteOutcome out = route_request(f.live, f.load, c.method, c.target, "");
    EXPECT_EQ(out.reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(out.reply.content_type, c.type) << c.method << " " << c.target;
    EXPECT_EQ(out.reply.shared_body ? *out.reply.shared_body : out.reply.body, c.body)
        << c.method << " " << c.target;
    EXPECT_FALSE(out.stop);
  }
}

TEST(RouteRequest, BadPostsAreAcknowledgedAndChangeNothing) {
  Fixture f;
  // The bodies cover empty, truncated, non-JSON, invalid UTF-8, non-object, empty-object and
  // wrongly typed members; none of them loads a sheet or queues a toast or command.
  const char* bodies[] = {"", "{", "not json", "\xFF{\"message\":\"x\"}", "[]", "{}",
                          "{\"kicadSch\":5}", "{\"message\":\"\"}", "{\"action\":null}"};
  for (const char* path : {"/ui/toast", "/ui/cmd", "/load"}) {
    for (const char* body : bodies) {
      const RouteOutcome out = f.post(path, body);
      EXPECT_EQ(out.reply.status, 200);
      EXPECT_EQ(out.reply.body, R"({"ok":true})") << path << " " << body;
    }
  }
  EXPECT_TRUE(f.loads.empty());
  EXPECT_EQ(f.get("/ui/pull").reply.body, R"({"cmds":[],"toasts":[]})");
  // The console takes any value that parses, but nothing else.
  for (const char* body : bodies) f.post("/console", body);
  // Only the five bodies that parse reach the console, in order; the invalid UTF-8 body is read as
  // empty and dropped.
  EXPECT_EQ(f.get("/console").reply.body,
            R"({"lines":[[],{},{"kicadSch":5},{"message":""},{"action":null}]})");
}

TEST(RouteRequest, NestingTooDeepToReserialiseIsRefused) {
  Fixture f;
  // 100000 levels trips the depth guard, so the post is acknowledged but nothing is stored; 100
  // levels is well inside kMaxBodyDepth and is kept.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(f.post("/console", deep).reply.body, R"({"ok":true})");
  const std::string fine = std::string(100, '[') + std::string(100, ']');
  f.post("/console", fine);
  EXPECT_EQ(f.get("/console").reply.body, "{\"lines\":[" + fine + "]}");
}

TEST(RouteRequest, LoadTakesTheNameOrSheet) {
  Fixture f;
  f.post("/load", R"j({"kicadSch":"(kicad_sch)","name":"power"})j");
  f.post("/load", R"({"kicadSch":"<eagle/>","name":7})");
  // A query on /load is ignored; without a string name the sheet is named "sheet", and an empty
  // text still loads.
  f.post("/load?name=x", R"({"kicadSch":""})");
  ASSERT_EQ(f.loads.size(), 3u);
  EXPECT_EQ(f.loads[0], std::make_pair(std::string("power"), std::string("(kicad_sch)")));
  EXPECT_EQ(f.loads[1], std::make_pair(std::string("sheet"), std::string("<eagle/>")));
  EXPECT_EQ(f.loads[2], std::make_pair(std::string("sheet"), std::string()));
}

TEST(RouteRequest, ShutdownIsAnsweredThenStops) {
  Fixture f;
  const RouteOutcome out = f.post("/shutdown", "anything");
  EXPECT_TRUE(out.stop);
  EXPECT_EQ(out.reply.status, 200);
  EXPECT_EQ(out.reply.content_type, "application/json");
  EXPECT_EQ(out.reply.body, R"({"ok":true})");
  EXPECT_FALSE(f.get("/shutdown").stop);
}

TEST(RouteRequest, EnrichDecodesItsQuery) {
  Fixture f;
  // Starting the workers lets the first lookup run in the background; until its result is cached,
  // the route answers pending.
  f.live.enrichment->start();
  EXPECT_EQ(f.get("/enrich?mpn=4.7k%CE%A9+x&lcsc=").reply.body, R"({"pending":true})");
  for (int i = 0; i < 500 && !f.live.enrichment->cached("4.7k\xCE\xA9 x|"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Lower-case escapes, "%20" for the space and the reversed key order decode to the same mpn, so
  // the cached error is answered directly.
  EXPECT_EQ(f.get("/enrich?lcsc=&mpn=4.7k%ce%a9%20x").reply.body, R"({"error":"no data"})");
}

}  // namespace
}  // namespace vexo::server
