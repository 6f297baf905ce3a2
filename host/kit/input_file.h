// An input as the filter reads it. A file that can seek is read where it lies; anything else
// (standard input, a pipe, a FIFO, a terminal) is read whole into memory first, because the
// filter seeks: to a DCX page table entry, to the palette after an image's rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/kit/memory_block_file.h"
#include "host/kit/posix_block_file.h"
#include "pcxfilter.h"

namespace pcxhost {

// The input name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

// The most bytes read into memory from an input that cannot seek, unless --max-input-size says
// otherwise: far more than any real PCX or DCX file, little enough not to exhaust the machine.
inline constexpr uint64_t kDefaultMaxInputSize = uint64_t{1} << 30;

// An input that cannot be read, with the reason to print ("cannot open: ...").
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why an input that cannot seek was refused once it held more than `limit` bytes.
std::string TooLargeForMemory(uint64_t limit);

class InputFile {
  public:
    // Opens `name` ("-": standard input). An input that cannot seek is read whole, and refused
    // once it holds more than `maxInMemory` bytes (0: no limit); one that can is read
    // `readAhead` bytes at a time. Throws InputError.
    static InputFile Open(const std::string& name, uint64_t maxInMemory,
                          std::size_t readAhead = PosixBlockFile::kDefaultReadAhead);
    // An input already in memory: the bytes a program handed over.
    static InputFile FromBytes(std::vector<uint8_t> bytes);

    BlockHandle handle() { return posix_ ? posix_->handle() : memory_->handle(); }
    // Up to `size` bytes at `offset`, without moving the read position; answers the count.
    std::size_t Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const {
        return posix_ ? posix_->Peek(buffer, size, offset) : memory_->Peek(buffer, size, offset);
    }
    // The bytes of the input.
    uint64_t Size() const { return posix_ ? posix_->Size() : memory_->bytes().size(); }
    // Reads the filter made past the end of the input, each answered with no byte.
    const uint64_t& readsPastEnd() const {
        return posix_ ? posix_->readsPastEnd() : memory_->readsPastEnd();
    }
    // Counts the bytes the filter reads from a file on disk into `counter`; bytes in memory
    // were counted as nothing of the input's size on disk, and are not counted.
    void CountReadsInto(std::atomic<uint64_t>* counter) {
        if (posix_) posix_->CountReadsInto(counter);
    }

  private:
    std::unique_ptr<PosixBlockFile> posix_;
    std::unique_ptr<MemoryBlockFile> memory_;
};

}  // namespace pcxhost
