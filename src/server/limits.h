// The live server's bounds, in one place: every figure here is stated in the
// README's live-server section, so a reader can tell how much memory and how
// many connections one server may take whatever its clients send.

#pragma once
#include <cstddef>

namespace vexo::server {

// Request bodies held in memory at once, over every connection together
// (one body may hold at most kMaxBodyBytes, exchange.h). A body that would
// take the total past this is answered 503 and its connection closed; its
// bytes are never kept.
inline constexpr size_t kMaxBodiesInFlight = size_t{512} << 20;

// Connections open at once. When all are taken a new one takes the slot of
// an idle or slow one (admission.h); a connection that is being answered is
// never displaced.
inline constexpr size_t kMaxConnections = 4096;

// The enrichment cache holds at most this many bytes of keys and answers;
// the oldest answers leave first.
inline constexpr size_t kMaxCacheBytes = size_t{64} << 20;
// One cached answer may take at most this; a larger one is dropped with a
// console line and the part answers {"error":"no data"}.
inline constexpr size_t kMaxAnswerBytes = size_t{1} << 20;
// Lookups waiting or running through "/enrich": at most this many keys and
// this many bytes of them.
inline constexpr size_t kMaxPendingKeys = 10000;
inline constexpr size_t kMaxPendingBytes = size_t{4} << 20;
// Prefetch pairs waiting to run: at most this many and this many bytes.
inline constexpr size_t kMaxPrefetchPairs = 10000;
inline constexpr size_t kMaxPrefetchBytes = size_t{4} << 20;

}  // namespace vexo::server
