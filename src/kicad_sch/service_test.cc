#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kicad_sch/kicad_sch.h"
#include "kicad_sch/service_stand_in.h"

namespace vexo::kicad_sch {
namespace {

using testing::ServiceStandIn;
using Answer = ServiceStandIn::Answer;

// The drawing holds a "<path" element, which fetch_service_drawing requires; the blank-page case
// below lacks one and is refused.
const std::string kDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><g style=\"stroke:#840000\">"
    "<path d=\"M0 0 L1 1\"/></g></svg>";

// Restores KICAD_SERVICE_API after a test that sets it.
class ServiceEnv : public ::testing::Test {
 protected:
  // saved_ stays empty when the variable was unset, so TearDown unsets it instead of setting it to
  // an empty string.
  void SetUp() override {
    const char* old = std::getenv("KICAD_SERVICE_API");
    if (old) saved_ = old;
  }
  void TearDown() override {
    if (saved_) setenv("KICAD_SERVICE_API", saved_->c_str(), 1);
    else unsetenv("KICAD_SERVICE_API");
  }
  std::optional<std::string> saved_;
};

TEST_F(ServiceEnv, BaseAddressFromEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string base;
  } cases[] = {
      {nullptr, std::string(kDefaultKicadServiceApi)},
      {"", ""},
      {"http://render.example:8080", "http://render.example:8080"},
      {"http://render.example//", "http://render.example"},
      {"///", ""},
      {"http://bad\xff", std::string(kDefaultKicadServiceApi)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("KICAD_SERVICE_API", c.value, 1);
    else unsetenv("KICAD_SERVICE_API");
    ServiceConfig config = service_config_from_env();
    EXPECT_EQ(config.base, c.base);
    EXPECT_EQ(config.timeout_ms, 30000);
    EXPECT_EQ(config.max_answer_bytes, size_t{256} << 20);
  }
}

TEST_F(ServiceEnv, PostsTheSchematicAndReturnsTheAnswerUnchanged) {
  ServiceStandIn service;
  service.set_answer(ServiceStandIn::Answer(200, kDrawing));
  // The trailing "//" is stripped by service_config_from_env, so the request still reaches exactly
  // /kicad/sch/export/svg.
  setenv("KICAD_SERVICE_API", (service.base() + "//").c_str(), 1);
  // Non-ASCII text and a NUL byte must arrive exactly as given.
  const std::string text = std::string("(kicad_sch (title \"Ω µ\")") + '\0' + ")";

  Result<std::string> drawing = fetch_service_drawing(text, service_config_from_env());
  ASSERT_TRUE(drawing.ok()) << drawing.error();
  EXPECT_EQ(*drawing, kDrawing);
  EXPECT_EQ(service.path(), "/kicad/sch/export/svg");
  EXPECT_EQ(service.content_type(), "application/octet-stream");
  EXPECT_EQ(service.body(), text);
}

TEST(Service, FailuresCarryTheirMessage) {
  struct Case {
    const char* name;
    ServiceStandIn::Answer answer;
    std::string message_start;
    long timeout_ms = 10000;
  } cases[] = {
      {"blank page", Answer(200, "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"),
       "service-kicad returned an empty sheet"},
      {"empty body", Answer(200, ""), "service-kicad returned an empty sheet"},
      {"error status", Answer(500, kDrawing), "service-kicad sch export: HTTP status 500"},
      {"not found", Answer(404, kDrawing), "service-kicad sch export: HTTP status 404"},
      {"invalid UTF-8", Answer(200, "<svg><path d=\"\xff\"/></svg>"),
       "service-kicad sch export: the answer is not valid UTF-8"},
      {"redirect off http", Answer(302, "", "file:///etc/hostname"),
       "service-kicad sch export: Unsupported protocol"},
      {"slower than the limit", Answer(200, kDrawing, "", 5000),
       "service-kicad sch export: Timeout was reached", 300},
  };
  ServiceStandIn service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.set_answer(c.answer);
    Result<std::string> drawing =
        fetch_service_drawing("(kicad_sch)", {service.base(), c.timeout_ms});
    ASSERT_FALSE(drawing.ok());
    // rfind(prefix, 0) returns 0 only when the error begins with the prefix.
    EXPECT_EQ(drawing.error().rfind(c.message_start, 0), 0u) << drawing.error();
  }
}

// A limit equal to the drawing's size passes and one byte less fails. This holds both with a
// declared length and for a chunked answer, so the bound is enforced in either form.
TEST(Service, AnswerSizeIsBounded) {
  ServiceStandIn service;
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "without a declared length" : "with a declared length");
    service.set_answer(Answer(200, kDrawing, "", 0, chunked));
    ServiceConfig config{service.base(), 5000};
    config.max_answer_bytes = kDrawing.size();
    Result<std::string> exact = fetch_service_drawing("(kicad_sch)", config);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(*exact, kDrawing);
    config.max_answer_bytes = kDrawing.size() - 1;
    Result<std::string> over = fetch_service_drawing("(kicad_sch)", config);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "service-kicad sch export: the answer exceeds the size limit");
  }
}

// A 307 keeps the method and body, so target.body() shows that the schematic was posted again to
// the second server.
TEST(Service, RedirectWithinHttpIsFollowed) {
  ServiceStandIn target;
  target.set_answer(ServiceStandIn::Answer(200, kDrawing));
  ServiceStandIn service;
  service.set_answer(ServiceStandIn::Answer(307, "", target.base() + "/kicad/sch/export/svg"));
  Result<std::string> drawing = fetch_service_drawing("(kicad_sch)", {service.base(), 5000});
  ASSERT_TRUE(drawing.ok()) << drawing.error();
  EXPECT_EQ(*drawing, kDrawing);
  EXPECT_EQ(target.body(), "(kicad_sch)");
}

TEST(Service, UnreachableAddressesFail) {
  // The built-in default lies in the reserved "invalid" domain: refused
  // without asking a resolver.
  for (const char* base : {"https://kicad-render.invalid", "http://a.INVALID.:80/x", "",
                           "not a url", "ftp://127.0.0.1:1"}) {
    SCOPED_TRACE(base);
    Result<std::string> drawing = fetch_service_drawing("(kicad_sch)", {base, 2000});
    ASSERT_FALSE(drawing.ok());
    EXPECT_EQ(drawing.error().rfind("service-kicad sch export: ", 0), 0u) << drawing.error();
  }
  Result<std::string> fallback =
      fetch_service_drawing("(kicad_sch)", {std::string(kDefaultKicadServiceApi), 30000});
  ASSERT_FALSE(fallback.ok());
  // The early refusal puts the host into its message ("Could not resolve host: " + host), so the
  // default address shows up in the error.
  EXPECT_NE(fallback.error().find("kicad-render.invalid"), std::string::npos);
}

TEST(Service, ClosedPortFails) {
  std::string base;
  {
    ServiceStandIn gone;
    base = gone.base();
  }
  Result<std::string> drawing = fetch_service_drawing("(kicad_sch)", {base, 2000});
  ASSERT_FALSE(drawing.ok());
  EXPECT_EQ(drawing.error().rfind("service-kicad sch export: ", 0), 0u);
}

}  // namespace
}  // namespace vexo::kicad_sch
