// PNG's framing: the eight-byte signature, then chunks of a big-endian data length, a
// four-letter type, the data and a CRC-32 of type and data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>

namespace pcxhost {

class PngChunkStream {
  public:
    // Writes into `out`, which the caller keeps open. Throws WriteError with the system's reason.
    explicit PngChunkStream(std::FILE* out) : out_(out) {}

    void WriteSignature();
    // One chunk of type `type` (four letters) whose data are `parts` one after another.
    void WriteChunk(const char* type, std::initializer_list<std::span<const uint8_t>> parts);

  private:
    void Write(const void* data, std::size_t size);

    std::FILE* out_;
};

// `value` as four big-endian bytes at `out`, as PNG stores its numbers.
inline void PutBigEndian32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

}  // namespace pcxhost
