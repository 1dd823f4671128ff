#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace glintkey::x11 {

/// Frees what XCB hands out with malloc: replies and errors.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

/// Collects one reply. An error reply, such as BadWindow for a window that
/// went away after it was listed, becomes an empty pointer: XCB hands errors
/// of requests with replies to the caller instead of to a process-wide
/// handler.
template <typename Reply, typename Cookie>
Owned<Reply> take(Reply* (*collect)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                  Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Owned<Reply> reply(collect(c, cookie, &error));
  std::free(error);
  return reply;
}

/// True when the checked request went through.
inline bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  return Owned<xcb_generic_error_t>(xcb_request_check(c, cookie)) == nullptr;
}

}  // namespace glintkey::x11
