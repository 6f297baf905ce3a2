#include "host/encode/band_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <limits>
#include <new>
#include <utility>

#include "host/kit/image_writer.h"

namespace pcxhost {
namespace {

// Every band is also tried with zlib's run-length strategy (see SmallerWithRunLength). Filtered
// rows are mostly small differences and runs of one byte: the run-length coder (runs and
// Huffman codes, no search for longer matches) writes flat pages 3.4 times smaller than igzip's
// small hash does, and photo-like 8-bit and RGB pages about 11% smaller than igzip or zlib's
// own levels (whose matches cost more bits than they save there). Coding every band twice took
// a third of a photo-like page's time; choosing the coder by a band's first 16 KiB gave files
// within 0.1% of the smaller of both on the pages of bench/compare-peers, 1.2 to 1.4 times
// faster.
constexpr int kRunLengthLevel = 6;

// The room first given to `band` deflated, grown when it fills: a quarter, since every byte of
// it is written once (zeroed) and stays in memory with the band, while flat bands take far
// less and photo-like ones about half.
std::size_t FirstRoomFor(std::size_t band) {
    return band / 4 + 1024;
}

void RequireBandSize(std::span<const uint8_t> band) {
    if (band.size() > std::numeric_limits<uint32_t>::max() / 2)
        throw WriteError("a band of rows too large to compress");
}

class ZlibDeflater final : public BandDeflater {
  public:
    explicit ZlibDeflater(int level, int strategy = Z_DEFAULT_STRATEGY) {
        // Raw deflate: this host writes the zlib header and the Adler-32 itself.
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
            throw std::bad_alloc();
    }
    ~ZlibDeflater() override { deflateEnd(&stream_); }

    void Compress(std::span<const uint8_t> band, bool last, std::vector<uint8_t>& out) override {
        Deflate(band, last, out, deflateBound(&stream_, band.size()) + 16, true);
    }

    // As Compress, in no more than `limit` bytes; false, and `out` undefined, when it needs
    // more.
    bool CompressWithin(std::span<const uint8_t> band, bool last, std::vector<uint8_t>& out,
                        std::size_t limit) {
        return Deflate(band, last, out, limit, false);
    }

  private:
    bool Deflate(std::span<const uint8_t> band, bool last, std::vector<uint8_t>& out,
                 std::size_t room, bool grow) {
        RequireBandSize(band);
        deflateReset(&stream_);
        out.resize(room);
        stream_.next_in = const_cast<Bytef*>(band.data());
        stream_.avail_in = static_cast<uInt>(band.size());
        std::size_t done = 0;
        for (;;) {
            stream_.next_out = out.data() + done;
            stream_.avail_out = static_cast<uInt>(out.size() - done);
            int status = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
            done = out.size() - stream_.avail_out;
            if (status == Z_STREAM_ERROR) throw WriteError("zlib failed to compress");
            if (last ? status == Z_STREAM_END : stream_.avail_out > 0) break;
            if (!grow) return false;
            out.resize(out.size() * 2);
        }
        out.resize(done);
        return true;
    }

    z_stream stream_{};
};

class IgzipDeflater final : public BandDeflater {
  public:
    explicit IgzipDeflater(int level) : level_(level), levelBuffer_(LevelBufferSize(level)) {}

    void Compress(std::span<const uint8_t> band, bool last, std::vector<uint8_t>& out) override {
        RequireBandSize(band);
        isal_zstream& s = *stream_;
        isal_deflate_init(&s);
        s.level = static_cast<uint32_t>(level_);
        s.level_buf = levelBuffer_.data();
        s.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
        s.gzip_flag = IGZIP_DEFLATE;
        s.flush = last ? NO_FLUSH : SYNC_FLUSH;
        s.end_of_stream = last ? 1 : 0;
        s.next_in = const_cast<uint8_t*>(band.data());
        s.avail_in = static_cast<uint32_t>(band.size());
        out.resize(FirstRoomFor(band.size()));
        std::size_t done = 0;
        for (;;) {
            s.next_out = out.data() + done;
            s.avail_out = static_cast<uint32_t>(out.size() - done);
            if (isal_deflate(&s) != COMP_OK) throw WriteError("igzip failed to compress");
            done = out.size() - s.avail_out;
            const bool finished =
                last ? s.internal_state.state == ZSTATE_END : s.avail_in == 0 && s.avail_out > 0;
            if (finished) break;
            if (s.avail_out == 0) out.resize(out.size() * 2);
        }
        out.resize(done);
    }

  private:
    static std::size_t LevelBufferSize(int level) {
        switch (level) {
            case 1:
                return ISAL_DEF_LVL1_DEFAULT;
            case 2:
                return ISAL_DEF_LVL2_DEFAULT;
            default:
                return ISAL_DEF_LVL3_DEFAULT;
        }
    }

    int level_;
    std::vector<uint8_t> levelBuffer_;
    std::unique_ptr<isal_zstream> stream_ = std::make_unique<isal_zstream>();
};

// The first bytes of a band on which both coders are tried, to choose the one for the band.
constexpr std::size_t kTrialBytes = 16 * 1024;

// A coder whose bands may be coded by the run-length coder instead: each band's first
// kTrialBytes are coded by both, and the smaller coder codes the band. A band too short for a
// trial is coded by both, the smaller kept.
class SmallerWithRunLength final : public BandDeflater {
  public:
    explicit SmallerWithRunLength(std::unique_ptr<BandDeflater> first)
        : first_(std::move(first)), runLength_(kRunLengthLevel, Z_RLE) {}

    void Compress(std::span<const uint8_t> band, bool last, std::vector<uint8_t>& out) override {
        if (band.size() >= 4 * kTrialBytes) {
            const std::span<const uint8_t> trial = band.first(kTrialBytes);
            first_->Compress(trial, false, out);
            if (runLength_.CompressWithin(trial, false, retry_, out.size()))
                return runLength_.Compress(band, last, out);
            return first_->Compress(band, last, out);
        }
        first_->Compress(band, last, out);
        // Kept only when smaller: room for no more than the first coder's bytes.
        if (runLength_.CompressWithin(band, last, retry_, out.size())) out.swap(retry_);
    }

  private:
    std::unique_ptr<BandDeflater> first_;
    ZlibDeflater runLength_;
    std::vector<uint8_t> retry_;
};

}  // namespace

std::unique_ptr<BandDeflater> BandDeflater::ForLevel(int level) {
    if (level == 0) return std::make_unique<ZlibDeflater>(level);  // stored
    if (level <= 3)
        return std::make_unique<SmallerWithRunLength>(std::make_unique<IgzipDeflater>(level));
    return std::make_unique<SmallerWithRunLength>(std::make_unique<ZlibDeflater>(level));
}

uint32_t Adler32(uint32_t adler, std::span<const uint8_t> data) {
    return isal_adler32(adler, data.data(), data.size());
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength) {
    return static_cast<uint32_t>(
        adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

}  // namespace pcxhost
