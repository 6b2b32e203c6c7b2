// The Asio stream the writing pipe is written through: a Unix stream socket on Linux, a
// named pipe's handle on Windows. The one header of the link that names the platform.
#pragma once

#ifdef _WIN32
#include <asio/windows/stream_handle.hpp>
#else
#include <asio/local/stream_protocol.hpp>
#endif

namespace tavrix::link {

#ifdef _WIN32
using PipeStream = asio::windows::stream_handle;
#else
using PipeStream = asio::local::stream_protocol::socket;
#endif

}  // namespace tavrix::link
