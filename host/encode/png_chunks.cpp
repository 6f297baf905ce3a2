/*
 * Frames data as PNG chunks on a stdio stream, straight through and without seeking: a chunk's
 * length is summed from its parts before its first byte goes out, and the CRC is carried along as
 * the parts are written.
 */
#include "host/encode/png_chunks.h"

#include <isa-l/crc.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/kit/image_writer.h"

namespace pcxhost {

void PngChunkStream::Write(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, out_) != size) ThrowWriteError(errno);
}

void PngChunkStream::WriteSignature() {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Write(kSignature, sizeof kSignature);
}

void PngChunkStream::WriteChunk(const char* type,
                                std::initializer_list<std::span<const uint8_t>> parts) {
    std::size_t length = 0;
    for (std::span<const uint8_t> part : parts) length += part.size();
    // A chunk's length is a 31-bit number.
    if (length > std::size_t{std::numeric_limits<int32_t>::max()})
        throw WriteError("a PNG chunk of more than 2 GiB");
    // Eight bytes of length and type, then the data and four of CRC: an empty chunk takes 12
    // bytes. The CRC starts at the type, leaving out the length.
    uint8_t head[8];
    PutBigEndian32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    // The same CRC-32 as zlib's and gzip's, which chains over the pieces.
    uint32_t crc = crc32_gzip_refl(0, head + 4, 4);
    Write(head, sizeof head);
    for (std::span<const uint8_t> part : parts) {
        crc = crc32_gzip_refl(crc, part.data(), part.size());
        Write(part.data(), part.size());
    }
    uint8_t tail[4];
    PutBigEndian32(tail, crc);
    Write(tail, sizeof tail);
}

}  // namespace pcxhost
