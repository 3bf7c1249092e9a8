// libcurl, loaded into the process on first use.
//
// Private to the http_client module. The entry points are looked up by name
// once; the table is immutable afterwards, so any thread may use it.

#pragma once
#include <curl/curl.h>

namespace vexo::http_client {

// The libcurl entry points the client uses.
struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_send)(CURL*, const void*, size_t, size_t*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The loaded and initialised library, or nullptr when it is not installed
// or failed to initialise (then it stays unavailable for the process).
const CurlLibrary* curl_library();

}  // namespace vexo::http_client
