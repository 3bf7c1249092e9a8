/*
 * Exercises the live state's pieces on instances of their own: the exact JSON texts of the sheet,
 * UI queues and console ring, the byte arithmetic of cut_console_value, and the enrichment pool's
 * limits, ordering, eviction and shutdown. Enrichment tests run a StandInLookup whose gate holds
 * lookups open, so queue states can be observed midway. They poll with answer_when_ready or
 * wait_for_calls, each bounded at about five seconds, instead of relying on one fixed sleep. The
 * numbers in expected texts follow from key-sorted serialisation and from each limit passed in.
 */
#include "server/live_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace vexo::server {
namespace {

using nlohmann::json;

// No sheet key is passed, so no "sheet" member appears; the name's quotes and the SVG's newline
// come back escaped, the meta text is spliced verbatim, and an empty meta becomes {}.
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
  // Each row posts once to a fresh queue: a non-string type (7) falls back to "info", an empty
  // type is kept, keys come out message-first whatever the posted order, and an empty, numeric or
  // missing message queues nothing.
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
    // A missing member is passed as null, which push_toast treats as absent.
    queue.push_toast(body.contains("message") ? &body["message"] : nullptr,
                     body.contains("type") ? &body["type"] : nullptr);
    EXPECT_EQ(queue.pull(), std::string("{\"cmds\":[],\"toasts\":") + c.queued + "}") << c.body;
  }
}

TEST(UiQueue, CommandsAreKeptWholeAndDeliveredOnce) {
  UiQueue queue;
  queue.push_cmd(json::parse(R"({"x":1.50,"action":"fit","b":{"z":1,"a":[true,null]}})"));
  // Dropped: an empty action, a numeric one, and an array, which has no members at all.
  queue.push_cmd(json::parse(R"({"action":""})"));
  queue.push_cmd(json::parse(R"({"action":3})"));
  queue.push_cmd(json::parse(R"(["action"])"));
  queue.push_cmd(json::parse(R"({"action":"highlight","arg":"R1"})"));
  json message = "hi";
  queue.push_toast(&message, nullptr);
  // Reserialised, keys come out sorted (action first, and a before z inside b), and 1.50 prints as
  // 1.5.
  EXPECT_EQ(queue.pull(),
            R"({"cmds":[{"action":"fit","b":{"a":[true,null],"z":1},"x":1.5},)"
            R"({"action":"highlight","arg":"R1"}],"toasts":[{"message":"hi","type":"info"}]})");
  // The first pull emptied both lists, so nothing is delivered twice.
  EXPECT_EQ(queue.pull(), R"({"cmds":[],"toasts":[]})");
}

TEST(UiQueue, EachListKeepsItsNewest1000Entries) {
  UiQueue queue;
  // 1001 pushes into each list: the last one drops entry 1, leaving 2 through 1001.
  for (int i = 1; i <= 1001; ++i) {
    const json message = std::to_string(i);
    queue.push_toast(&message, nullptr);
    queue.push_cmd({{"action", "fit"}, {"n", i}});
  }
  const json pulled = json::parse(queue.pull());
  ASSERT_EQ(pulled["toasts"].size(), 1000u);
  ASSERT_EQ(pulled["cmds"].size(), 1000u);
  EXPECT_EQ(pulled["toasts"].front()["message"], "2");
  EXPECT_EQ(pulled["toasts"].back()["message"], "1001");
  EXPECT_EQ(pulled["cmds"].front()["n"], 2);
}

TEST(ConsoleRing, KeepsTheLast500ValuesReserialised) {
  ConsoleRing ring;
  EXPECT_EQ(ring.read(), R"({"lines":[]})");
  // 501 appends against kCapacity 500 evict the value 1.
  for (int i = 1; i <= 501; ++i) ring.append(json(i));
  const json lines = json::parse(ring.read())["lines"];
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), 2);
  EXPECT_EQ(lines.back(), 501);
  EXPECT_EQ(ring.read(), ring.read());  // reading removes nothing

  ConsoleRing values;
  values.append(json::parse(R"({"msg":"a","level":"log"})"));
  // 1e2 parses as a floating-point number, so it is written back as 100.0; in the object, level
  // sorts before msg.
  values.append(json::parse("1e2"));
  values.append(json("x"));
  EXPECT_EQ(values.read(), R"({"lines":[{"level":"log","msg":"a"},100.0,"x"]})");
}

TEST(ConsoleRing, KeepsAtMost8MiBAndCutsLinesOver1MiB) {
  ConsoleRing ring;
  // Each value serialises to 1 MiB − 100 plus 25 bytes of wrapper and digit (1048501), under
  // kMaxLineBytes so none is cut; eight take 8388008 bytes, within 8 MiB, while nine would not
  // fit.
  const std::string almost_a_mib((1 << 20) - 100, 'x');
  for (int i = 0; i < 10; ++i) ring.append({{"level", "log"}, {"msg", std::to_string(i) + almost_a_mib}});
  json lines = json::parse(ring.read())["lines"];
  ASSERT_EQ(lines.size(), 8u);  // the two oldest went to stay within 8 MiB
  EXPECT_EQ(lines.front()["msg"].get<std::string>().substr(0, 2), "2x");
  EXPECT_EQ(lines.back()["msg"].get<std::string>().substr(0, 2), "9x");

  // Three MiB of 'y' is cut: each 'y' costs one byte, so the msg fills the budget exactly and the
  // line is exactly kMaxLineBytes, with "stack" dropped and "level" kept. Adding it evicts one
  // more old line, leaving 7 × 1048501 + 1048576 bytes.
  ring.append({{"level", "error"}, {"msg", std::string(3 << 20, 'y')}, {"stack", "s"}});
  const std::string text = ring.read();
  // read adds only the 12-byte {"lines":[ … ]} wrapper and a comma between lines; with eight lines
  // that is 12 + 7 = 19 bytes, within the 32 allowed.
  EXPECT_LE(text.size(), ConsoleRing::kMaxBytes + 32);
  const json last = json::parse(text)["lines"].back();
  EXPECT_EQ(last["cut"], true);
  EXPECT_EQ(last["level"], "error");
  EXPECT_EQ(last.dump().size(), ConsoleRing::kMaxLineBytes);
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(ConsoleRing, CutValuesFitTheirLimitInWholeCharacters) {
  struct Case {
    const char* name;
    json value;
    std::string want;
  };
  // 65 bytes, one over kMaxKeptLevelBytes.
  const std::string long_level(65, 'l');
  const Case cases[] = {
      {"fits whole", {{"msg", "short"}}, R"({"msg":"short"})"},
      {"msg cut, level kept, other members dropped",
       {{"level", "warn"}, {"msg", std::string(300, 'a')}, {"x", 1}},
       R"({"cut":true,"level":"warn","msg":")" + std::string(74, 'a') + "\"}"},
      // "é" is two bytes: the cut never splits it.
      {"multi-byte characters", {{"msg", std::string(88, 'a') + "\xC3\xA9" + std::string(99, 'z')}},
       R"({"cut":true,"msg":")" + std::string(88, 'a') + "\"}"},
      {"escapes count at their written size", json(std::string(200, '\x01')),
       R"({"cut":true,"msg":")" + repeat("\\u0001", 14) + "\"}"},
      {"a long level is dropped", {{"level", long_level}, {"msg", std::string(300, 'b')}},
       R"({"cut":true,"msg":")" + std::string(89, 'b') + "\"}"},
      {"other values are cut as JSON text", json::array({std::string(300, 'c')}),
       R"({"cut":true,"msg":"[\")" + std::string(86, 'c') + "\"}"},
  };
  for (const auto& c : cases) {
    const std::string cut = cut_console_value(c.value, 110);
    EXPECT_EQ(cut, c.want) << c.name;
    EXPECT_LE(cut.size(), 110u) << c.name;
  }
}

// A stand-in lookup: counts calls and how many run at once, and waits until
// its gate opens. Shared with the workers through a shared_ptr.
struct StandInLookup {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = true;
  int calls = 0;
  int running = 0;
  // The highest count running at once, which shows how many workers overlapped.
  int most_running = 0;
  // mpn followed by lcsc for each call, in the order the calls started.
  std::vector<std::string> order;

  static PartLookup fn(std::shared_ptr<StandInLookup> self) {
    // Each call counts itself, then waits on the gate; the wait releases the mutex, so several
    // calls can be counted as running at once.
    return [self](const std::string& mpn, const std::string& lcsc, enrich::ToolGroup&) {
      {
        std::unique_lock<std::mutex> lock(self->mutex);
        ++self->calls;
        self->most_running = std::max(self->most_running, ++self->running);
        self->order.push_back(mpn + lcsc);
        self->cv.wait(lock, [&] { return self->open; });
      }
      // Runs with no lock held, so other calls can start and be counted while this one is still
      // running.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(self->mutex);
      --self->running;
      // mpn "none" yields an error answer, which the cache then keeps like any other.
      return mpn == "none" ? std::string(R"({"error":"no data"})")
                           : "{\"stock\":1,\"k\":\"" + mpn + lcsc + "\"}";
    };
  }
  void set_open(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    open = value;
    cv.notify_all();
  }
  // Waits (up to 5 s) until `calls` lookups have started.
  void wait_for_calls(int count) {
    // 500 polls 10 ms apart; on timeout it returns silently, and the caller's own checks report
    // the shortfall.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (calls >= count) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// Polls `enrich_request` until it stops answering pending (at most ~5 s).
std::string answer_when_ready(const std::shared_ptr<Enrichment>& e, const std::string& mpn,
                              const std::string& lcsc) {
  std::string answer;
  // Returns the last answer even if it is still pending after about 5 s, so a stuck lookup fails
  // the comparison rather than hanging the test.
  for (int i = 0; i < 500; ++i) {
    answer = enrich_request(e, mpn, lcsc);
    if (answer != R"({"pending":true})") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answer;
}

TEST(Enrichment, OneLookupPerKeyThenTheCachedAnswer) {
  auto lookup = std::make_shared<StandInLookup>();
  lookup->set_open(false);
  auto e = std::make_shared<Enrichment>(StandInLookup::fn(lookup));
  e->start();
  // Both empty answers {} without queueing, so it adds no call.
  EXPECT_EQ(enrich_request(e, "", ""), "{}");
  EXPECT_EQ(enrich_request(e, "10k", "C1"), R"({"pending":true})");
  // The key is pending already, so this queues nothing; the final count of 2 calls bears that out.
  EXPECT_EQ(enrich_request(e, "10k", "C1"), R"({"pending":true})");
  EXPECT_EQ(enrich_request(e, "none", ""), R"({"pending":true})");
  lookup->set_open(true);
  EXPECT_EQ(answer_when_ready(e, "10k", "C1"), R"({"stock":1,"k":"10kC1"})");
  EXPECT_EQ(answer_when_ready(e, "none", ""), R"({"error":"no data"})");
  // The error answer was cached, so asking again runs no third lookup.
  EXPECT_EQ(enrich_request(e, "none", ""), R"({"error":"no data"})");
  EXPECT_EQ(lookup->calls, 2);
}

TEST(Enrichment, AFixedPoolRunsEveryKeyOnceAtMostFourAtATime) {
  auto lookup = std::make_shared<StandInLookup>();
  lookup->set_open(false);
  auto e = std::make_shared<Enrichment>(StandInLookup::fn(lookup));
  e->start();
  // 120 requests for 60 keys; with the default four workers and the gate shut, four lookups start
  // and block.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 60; ++i) enrich_request(e, "R" + std::to_string(i), "");
  lookup->wait_for_calls(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lookup->calls, 4);  // the other 56 wait their turn
  lookup->set_open(true);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(answer_when_ready(e, "R" + std::to_string(i), ""),
              "{\"stock\":1,\"k\":\"R" + std::to_string(i) + "\"}");
  // Sixty calls, not 120: the second round found each key pending.
  EXPECT_EQ(lookup->calls, 60);
  EXPECT_EQ(lookup->most_running, 4);
  EXPECT_EQ(e->pending_count(), 0u);
}

TEST(Enrichment, BeyondTheKeyLimitTheOldestGoFirst) {
  auto lookup = std::make_shared<StandInLookup>();
  lookup->set_open(false);
  // In field order: one worker, max_keys 3, max_prefetch 10.
  auto e = std::make_shared<Enrichment>(StandInLookup::fn(lookup), EnrichmentLimits{1, 3, 10});
  e->start();
  enrich_request(e, "k1", "");
  lookup->wait_for_calls(1);  // k1 runs; k2 and k3 wait
  enrich_request(e, "k2", "");
  enrich_request(e, "k3", "");
  enrich_request(e, "k4", "");  // the pending set is full: k2, the oldest waiting, goes
  // k1, still running, counts alongside the waiting k3 and k4.
  EXPECT_EQ(e->pending_count(), 3u);
  lookup->set_open(true);
  EXPECT_EQ(answer_when_ready(e, "k4", ""), R"({"stock":1,"k":"k4"})");
  EXPECT_EQ(lookup->order, (std::vector<std::string>{"k1", "k3", "k4"}));
  // k2 left the queue before it ran, so it has no answer.
  EXPECT_EQ(e->cached("k2|"), std::nullopt);
  // The cache is full too: a fourth answer pushes out the oldest finished.
  EXPECT_EQ(answer_when_ready(e, "k5", ""), R"({"stock":1,"k":"k5"})");
  // The cache holds three answers, so k5 pushes out k1, the oldest finished.
  EXPECT_EQ(e->cached("k1|"), std::nullopt);
  EXPECT_TRUE(e->cached("k3|") && e->cached("k4|") && e->cached("k5|"));
}

TEST(Enrichment, BytesBoundTheCacheThePendingKeysAndEachAnswer) {
  auto lookup = std::make_shared<StandInLookup>();
  EnrichmentLimits limits{1, 100, 100};
  limits.max_cache_bytes = 50;   // two entries of 23 bytes ("kN|" and {"stock":1,"k":"kN"})
  // {"stock":1,"k":"long-part-name"} is 32 bytes, over 30.
  limits.max_answer_bytes = 30;
  // A key is the mpn plus "|", so "aaaaaaaa|" takes 9 bytes.
  limits.max_pending_bytes = 20;
  auto e = std::make_shared<Enrichment>(StandInLookup::fn(lookup), limits);
  e->start();
  for (const char* mpn : {"k1", "k2", "k3"}) answer_when_ready(e, mpn, "");
  EXPECT_EQ(e->cached("k1|"), std::nullopt);  // the oldest went to stay within 50 bytes
  EXPECT_TRUE(e->cached("k2|") && e->cached("k3|"));
  // An answer over its bound is not kept: the part has no data.
  EXPECT_EQ(answer_when_ready(e, "long-part-name", ""), R"({"error":"no data"})");

  lookup->set_open(false);
  enrich_request(e, "aaaaaaaa", "");
  // k1, k2, k3 and long-part-name ran already, so this is the fifth call.
  lookup->wait_for_calls(5);  // it runs; the next ones wait
  enrich_request(e, "bbbbbbbb", "");
  enrich_request(e, "cccccccc", "");  // 27 bytes of keys: the oldest waiting goes
  // aaaaaaaa, still running, counts; bbbbbbbb went, leaving 18 bytes of keys.
  EXPECT_EQ(e->pending_count(), 2u);
  enrich_request(e, std::string(21, 'x'), "");  // alone over the bound: never queued
  EXPECT_EQ(e->pending_count(), 2u);
  lookup->set_open(true);
  EXPECT_EQ(answer_when_ready(e, "cccccccc", ""), R"({"stock":1,"k":"cccccccc"})");
  EXPECT_EQ(lookup->order.back(), "cccccccc");
  // bbbbbbbb was dropped before it ever started.
  EXPECT_EQ(std::count(lookup->order.begin(), lookup->order.end(), "bbbbbbbb"), 0);
}

TEST(Enrichment, PrefetchWaitsForStartSurvivesTheResetAndRunsInOrder) {
  auto lookup = std::make_shared<StandInLookup>();
  auto e = std::make_shared<Enrichment>(StandInLookup::fn(lookup));
  // The duplicate pair is kept, since the prefetch checks neither the cache nor the pending set.
  start_prefetch(e, {{"R", "C1"}, {"R", "C1"}, {"U", ""}, {"V", ""}});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lookup->calls, 0);  // nothing runs before the server starts it
  // reset empties the cache and the pending set but leaves the queued prefetch.
  e->reset();
  e->start();
  // V is last in the queue, so its answer means the earlier pairs have run.
  for (int i = 0; i < 500 && !e->cached("V|"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(e->cached("U|"), R"({"stock":1,"k":"U"})");
  EXPECT_EQ(lookup->order, (std::vector<std::string>{"RC1", "RC1", "U", "V"}));
  EXPECT_EQ(lookup->most_running, 1);  // one after the other
  EXPECT_EQ(e->pending_count(), 0u);   // the prefetch marks nothing
}

TEST(Enrichment, StopKillsRunningToolsAndTakesNoMoreWork) {
  auto started = std::make_shared<std::atomic<int>>(0);
  // Each lookup runs a shell that sleeps 30 s inside the enrichment's tool group, so only stop()
  // killing it ends it early.
  auto e = std::make_shared<Enrichment>(
      [started](const std::string&, const std::string&, enrich::ToolGroup& tools) {
        ++*started;
        return enrich::run_tool("sh", {"-c", "sleep 30"}, 60, &tools).value_or("late");
      });
  e->start();
  // Six requests for the four default workers: four start, two wait.
  for (int i = 0; i < 6; ++i) enrich_request(e, "P" + std::to_string(i), "");
  for (int i = 0; i < 500 && *started < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*started, 4);
  const auto before = std::chrono::steady_clock::now();
  e->stop();  // would wait 30 s for the tools if it did not kill them
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(*started, 4);  // the two waiting never started
  // The killed lookups leave nothing in the cache.
  EXPECT_EQ(e->cached("P0|"), std::nullopt);
  // After stop a request still answers pending but queues nothing, so the pending count stays 0.
  EXPECT_EQ(enrich_request(e, "P9", ""), R"({"pending":true})");
  EXPECT_EQ(e->pending_count(), 0u);
}

}  // namespace
}  // namespace vexo::server
