#include "server/live_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace vexo::server {
namespace {

using nlohmann::json;

TEST(SheetSlot, StateDocumentIsTemplatedInFixedKeyOrder) {
  SheetSlot slot;
  EXPECT_EQ(slot.state_document(), "{}");
  slot.replace("top \"v2\"", "<svg a=\"1\">\n</svg>", "{\"view_box\":[]}");
  EXPECT_EQ(slot.state_document(),
            "{\"name\":\"top \\\"v2\\\"\",\"svg\":\"<svg a=\\\"1\\\">\\n</svg>\","
            "\"meta\":{\"view_box\":[]}}");
  slot.replace("b", "", "");
  EXPECT_EQ(slot.state_document(), "{\"name\":\"b\",\"svg\":\"\",\"meta\":{}}");
}

TEST(UiQueue, ToastRules) {
  struct Case {
    const char* body;
    const char* queued;  // the toasts array after one post
  };
  const Case cases[] = {
      {R"({"message":"done"})", R"([{"message":"done","type":"info"}])"},
      {R"({"message":"done","type":7})", R"([{"message":"done","type":"info"}])"},
      {R"({"message":"done","type":""})", R"([{"message":"done","type":""}])"},
      {R"({"type":"warn","message":"ünï"})", R"([{"message":"ünï","type":"warn"}])"},
      {R"({"message":""})", "[]"},
      {R"({"message":5})", "[]"},
      {R"({"msg":"x"})", "[]"},
  };
  for (const auto& c : cases) {
    UiQueue queue;
    const json body = json::parse(c.body);
    queue.push_toast(body.contains("message") ? &body["message"] : nullptr,
                     body.contains("type") ? &body["type"] : nullptr);
    EXPECT_EQ(queue.pull(), std::string("{\"cmds\":[],\"toasts\":") + c.queued + "}") << c.body;
  }
}

TEST(UiQueue, CommandsAreKeptWholeAndDeliveredOnce) {
  UiQueue queue;
  queue.push_cmd(json::parse(R"({"x":1.50,"action":"fit","b":{"z":1,"a":[true,null]}})"));
  queue.push_cmd(json::parse(R"({"action":""})"));
  queue.push_cmd(json::parse(R"({"action":3})"));
  queue.push_cmd(json::parse(R"(["action"])"));
  queue.push_cmd(json::parse(R"({"action":"highlight","arg":"R1"})"));
  json message = "hi";
  queue.push_toast(&message, nullptr);
  EXPECT_EQ(queue.pull(),
            R"({"cmds":[{"action":"fit","b":{"a":[true,null],"z":1},"x":1.5},)"
            R"({"action":"highlight","arg":"R1"}],"toasts":[{"message":"hi","type":"info"}]})");
  EXPECT_EQ(queue.pull(), R"({"cmds":[],"toasts":[]})");
}

TEST(ConsoleRing, KeepsTheLast500ValuesReserialised) {
  ConsoleRing ring;
  EXPECT_EQ(ring.read(), R"({"lines":[]})");
  for (int i = 1; i <= 501; ++i) ring.append(json(i));
  const json lines = json::parse(ring.read())["lines"];
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), 2);
  EXPECT_EQ(lines.back(), 501);
  EXPECT_EQ(ring.read(), ring.read());  // reading removes nothing

  ConsoleRing values;
  values.append(json::parse(R"({"msg":"a","level":"log"})"));
  values.append(json::parse("1e2"));
  values.append(json("x"));
  EXPECT_EQ(values.read(), R"({"lines":[{"level":"log","msg":"a"},100.0,"x"]})");
}

// A lookup that blocks until released and counts its calls.
struct GatedLookup {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> calls{0};

  // Holds the gate alive for lookup threads that outlive the test body.
  static PartLookup fn(std::shared_ptr<GatedLookup> gate) {
    return [gate](const std::string& mpn, const std::string& lcsc) {
      ++gate->calls;
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->open; });
      return mpn == "none" ? std::string(R"({"error":"no data"})") : "{\"stock\":1,\"k\":\"" + mpn + lcsc + "\"}";
    };
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Polls `enrich_request` until it stops answering pending (at most ~5 s).
std::string answer_when_ready(const std::shared_ptr<Enrichment>& e, const std::string& mpn,
                              const std::string& lcsc) {
  std::string answer;
  for (int i = 0; i < 500; ++i) {
    answer = enrich_request(e, mpn, lcsc);
    if (answer != R"({"pending":true})") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answer;
}

TEST(Enrichment, OneLookupPerKeyThenTheCachedAnswer) {
  auto gate = std::make_shared<GatedLookup>();
  auto e = std::make_shared<Enrichment>(GatedLookup::fn(gate));
  e->reset();
  EXPECT_EQ(enrich_request(e, "", ""), "{}");
  EXPECT_EQ(enrich_request(e, "10k", "C1"), R"({"pending":true})");
  EXPECT_EQ(enrich_request(e, "10k", "C1"), R"({"pending":true})");
  EXPECT_EQ(enrich_request(e, "none", ""), R"({"pending":true})");
  gate->release();
  EXPECT_EQ(answer_when_ready(e, "10k", "C1"), R"({"stock":1,"k":"10kC1"})");
  EXPECT_EQ(answer_when_ready(e, "none", ""), R"({"error":"no data"})");
  EXPECT_EQ(enrich_request(e, "none", ""), R"({"error":"no data"})");
  EXPECT_EQ(gate->calls, 2);
}

TEST(Enrichment, NothingIsStoredBeforeTheReset) {
  auto gate = std::make_shared<GatedLookup>();
  gate->release();
  auto e = std::make_shared<Enrichment>(GatedLookup::fn(gate));
  e->lookup_and_cache("early", "");
  EXPECT_EQ(e->cached(enrich_key("early", "")), std::nullopt);
  e->reset();
  e->lookup_and_cache("late", "C7");
  EXPECT_EQ(e->cached("late|C7"), R"({"stock":1,"k":"lateC7"})");
  e->reset();
  EXPECT_EQ(e->cached("late|C7"), std::nullopt);
}

TEST(Enrichment, PrefetchLooksUpEveryPairInOrderWithoutMarkingPending) {
  auto gate = std::make_shared<GatedLookup>();
  auto e = std::make_shared<Enrichment>(GatedLookup::fn(gate));
  e->reset();
  start_prefetch(e, {{"R", "C1"}, {"R", "C1"}, {"U", ""}});
  EXPECT_TRUE(e->mark_pending("R|C1"));  // the prefetch does not claim keys
  e->unmark_pending("R|C1");
  gate->release();
  for (int i = 0; i < 500 && !e->cached("U|"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(e->cached("U|"), R"({"stock":1,"k":"U"})");
  EXPECT_EQ(gate->calls, 3);
}

}  // namespace
}  // namespace vexo::server
