/*
 * Compresses a whole string into one gzip stream with a single deflate call at the fastest level.
 */
#include "tests/kit/fakehttp/gzip_text.h"

#include <zlib.h>

#include <stdexcept>

std::string GzipText(const std::string &plain) {
  z_stream stream{};
  // 15 window bits + 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The buffer is deflate's worst-case bound plus headroom, so one Z_FINISH call can write every
  // byte and the trailer.
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // This is checked after deflateEnd, so zlib's state is released before the throw.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}
