#include "konfa/core/internal/util/gzip.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace konfa {
namespace {

// Owns one inflate stream; released on every way out.
class InflateStream {
 public:
  InflateStream() {
    stream_ = z_stream{};
    if (inflateInit2(&stream_, 47) != Z_OK) throw std::runtime_error("inflate init failed");
  }
  ~InflateStream() { inflateEnd(&stream_); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  z_stream* get() { return &stream_; }

 private:
  z_stream stream_;
};

}  // namespace

void GzipDecompress(const char* bytes, size_t count, std::string* out, size_t cap) {
  out->clear();
  // Nothing to inflate (a zero step would never make progress).
  if (count == 0) return;
  InflateStream inflater;
  if (count > cap || count > cap / 2) {
    throw std::runtime_error("size may use more memory than intended when decompressing");
  }
  const size_t step = count * 2;
  z_stream* stream = inflater.get();
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
  size_t remaining_in = count;
  size_t produced = 0;
  while (true) {
    if (produced + step > cap) {
      throw std::runtime_error(
          "size of output string will use more memory then intended when decompressing");
    }
    out->resize(produced + step);
    // zlib counts in 32-bit units; hand it the input in pieces it can hold.
    constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();
    const size_t in_now = remaining_in < kMaxChunk ? remaining_in : kMaxChunk;
    stream->avail_in = static_cast<uInt>(in_now);
    stream->next_out = reinterpret_cast<Bytef*>(&(*out)[produced]);
    const size_t out_now = step < kMaxChunk ? step : kMaxChunk;
    stream->avail_out = static_cast<uInt>(out_now);
    const int result = inflate(stream, Z_FINISH);
    remaining_in -= in_now - stream->avail_in;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      const char* message = stream->msg != nullptr ? stream->msg : zError(result);
      throw std::runtime_error(message);
    }
    produced += out_now - stream->avail_out;
    if (stream->avail_out != 0 || result == Z_STREAM_END) {
      out->resize(produced);
      return;
    }
  }
}

}  // namespace konfa
