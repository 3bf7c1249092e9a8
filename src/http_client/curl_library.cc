#include "http_client/curl_library.h"

#include <dlfcn.h>

namespace vexo::http_client {
namespace {

// Debian's builds of the same interface, the OpenSSL one first; the
// unversioned name last, for systems with only the development link.
constexpr const char* kLibraryNames[] = {"libcurl.so.4", "libcurl-gnutls.so.4",
                                         "libcurl-nss.so.4", "libcurl.so"};

template <class Fn>
bool bind(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  return out != nullptr;
}

// Loads the first library found and binds every entry point; nothing when
// any is missing. The handle is never closed: libcurl keeps threads and
// state that must outlive every request.
bool load(CurlLibrary& lib) {
  void* handle = nullptr;
  for (const char* name : kLibraryNames) {
    handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) break;
  }
  if (handle == nullptr) return false;
  CURLcode (*global_init)(long) = nullptr;
  const bool bound =
      bind(handle, "curl_global_init", global_init) &&
      bind(handle, "curl_easy_init", lib.easy_init) &&
      bind(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
      bind(handle, "curl_easy_setopt", lib.easy_setopt) &&
      bind(handle, "curl_easy_perform", lib.easy_perform) &&
      bind(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
      bind(handle, "curl_easy_send", lib.easy_send) &&
      bind(handle, "curl_easy_strerror", lib.easy_strerror) &&
      bind(handle, "curl_slist_append", lib.slist_append) &&
      bind(handle, "curl_slist_free_all", lib.slist_free_all);
  // libcurl 7.84 and later initialise safely while other threads run.
  return bound && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace

const CurlLibrary* curl_library() {
  // A function-local static: loaded once, by the first caller, whichever
  // thread that is; later callers wait for it.
  static const CurlLibrary* const library = [] {
    static CurlLibrary lib{};
    return load(lib) ? &lib : nullptr;
  }();
  return library;
}

}  // namespace vexo::http_client
