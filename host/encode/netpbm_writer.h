// The netpbm formats: PBM (P4), PGM (P5), PPM (P6), PAM (P7), and PNM, which picks the first
// of PBM, PGM and PPM that holds the page. PAM keeps the alpha of an RGBA page (RGB_ALPHA); PPM
// and PNM are given its colour alone (writer_factory.h).
//
// Rows stored as they are delivered (RGB, RGBA, 8-bit grey) are written as they come. The others
// (palette colours, unpacked pixels, inverted bits) are made on the caller's thread row by row,
// or with several threads in bands of rows: the decoder's thread gathers each band while workers
// make the samples of the bands before, and the bands are written in their order, so that the
// decoding does not wait for the palette expansion (on the AVX2 tier a third of an 8-bit photo
// page's time to PAM on one thread).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "host/encode/ordered_jobs.h"
#include "host/encode/output_format.h"
#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {

class NetpbmWriter final : public ImageWriter {
  public:
    // Bands hold about this many bytes of samples (at least one row). Each hand-over wakes a
    // worker, which cost the decoding thread about 20 us (Zen 5, in a virtual machine): 256 KiB
    // bands spent a quarter of its time so; 2 and 4 MiB bands were no faster than 1 MiB.
    static constexpr std::size_t kBandBytes = 1024 * 1024;
    // The most workers a page's bands take: a band's samples take less time than its rows'
    // decoding, so more would only let more bands wait. With OrderedJobs' 2 * 4 + 2 and the one
    // being filled, a page holds at most 11 bands (15 MiB of rows and samples).
    static constexpr unsigned kMostThreads = 4;

    // `threads` above 1 makes the samples in bands of about `bandBytes` on up to that many
    // workers; 1 makes them on the caller's thread.
    NetpbmWriter(OutputFormat format, const PageImage& image, std::FILE* out, unsigned threads = 1,
                 std::size_t bandBytes = kBandBytes);

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    // How a delivered row becomes the stored samples.
    enum class Samples { InvertedBits, Values, OneBitLevels, Rgb, AsDelivered };

    // Bands' buffers once used, for the next bands to take, from any thread: a page's bands
    // take their memory once (fresh ones cost page faults, the allocator giving the memory back
    // and taking it again).
    class SpareBuffers {
      public:
        std::vector<uint8_t> Take() {
            std::lock_guard lock(mutex_);
            if (buffers_.empty()) return {};
            std::vector<uint8_t> buffer = std::move(buffers_.back());
            buffers_.pop_back();
            return buffer;
        }
        void Give(std::vector<uint8_t>&& buffer) {
            std::lock_guard lock(mutex_);
            buffers_.push_back(std::move(buffer));
        }

      private:
        std::mutex mutex_;
        std::vector<std::vector<uint8_t>> buffers_;
    };

    // Makes the samples of one delivered row at `out` (storedBytes_ of them).
    void Store(const uint8_t* row, uint8_t* out) const;
    // Hands the rows gathered in band_ to a worker.
    void SubmitBand();
    void Put(const void* data, std::size_t size);

    PageImage image_;
    std::FILE* out_;
    Samples samples_;
    ColourTable colours_;
    std::size_t storedBytes_ = 0;  // of a row
    std::vector<uint8_t> row_;     // one stored row, reused for every row made on this thread
    std::size_t bandRows_ = 1;
    std::vector<uint8_t> band_;  // delivered rows not yet handed over
    SpareBuffers spareRows_, spareSamples_;
    std::unique_ptr<OrderedJobs> jobs_;  // with bands; last: its workers end before the rest goes
};

}  // namespace pcxhost
