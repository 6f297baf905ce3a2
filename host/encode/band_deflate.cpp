#include "host/encode/band_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "host/kit/image_writer.h"

namespace pcxhost {
namespace {

// A zlib coder: a level (0 to 9) and a strategy.
struct ZlibCoder {
    int level;
    int strategy = Z_DEFAULT_STRATEGY;
};

// Filtered rows are mostly small differences and runs of one byte, where long matches cost
// more bits than they save: every band is also tried with two coders that look no further back
// than that (see SmallestOfCoders). igzip with a window of two bytes (its matches are runs,
// its Huffman codes fitted to the band) wrote the photo-like 8-bit page of
// bench/compare-peers 11% smaller than igzip's full window and 0.3% smaller than zlib's
// run-length coder, five times faster than the latter (0.12 s against 0.59 s on one core, in
// bands of 128 KiB). zlib's run-length coder still writes flat bands 15 to 40% smaller (its
// blocks are shorter, their codes cheaper), so it is tried where runs dominate: where the
// faster coders made a band's first bytes at least eight times smaller.
constexpr ZlibCoder kRunLength{6, Z_RLE};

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

// One zlib stream, which codes each band with the coder it is given (reset between bands, so
// a switch costs nothing): one stream's tables and window serve every zlib coder of a thread.
class ZlibDeflater final : public BandDeflater {
  public:
    explicit ZlibDeflater(int level) : level_(level) {
        // Raw deflate: this host writes the zlib header and the Adler-32 itself.
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~ZlibDeflater() override { deflateEnd(&stream_); }

    void Compress(std::span<const uint8_t> band, std::span<const uint8_t> history, bool last,
                  std::vector<uint8_t>& out) override {
        CompressAs({level_}, band, history, last, out);
    }

    void CompressAs(ZlibCoder coder, std::span<const uint8_t> band,
                    std::span<const uint8_t> history, bool last, std::vector<uint8_t>& out) {
        Deflate(coder, band, history, last, out, deflateBound(&stream_, band.size()) + 16, true);
    }

    // As CompressAs, in no more than `limit` bytes; false, and `out` undefined, when it needs
    // more.
    bool CompressWithin(ZlibCoder coder, std::span<const uint8_t> band,
                        std::span<const uint8_t> history, bool last, std::vector<uint8_t>& out,
                        std::size_t limit) {
        return Deflate(coder, band, history, last, out, limit, false);
    }

  private:
    bool Deflate(ZlibCoder coder, std::span<const uint8_t> band, std::span<const uint8_t> history,
                 bool last, std::vector<uint8_t>& out, std::size_t room, bool grow) {
        RequireBandSize(band);
        deflateReset(&stream_);
        if (deflateParams(&stream_, coder.level, coder.strategy) != Z_OK)
            throw WriteError("zlib refused a compression level");
        if (!history.empty() && deflateSetDictionary(&stream_, history.data(),
                                                     static_cast<uInt>(history.size())) != Z_OK)
            throw WriteError("zlib failed to take a band's history");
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

    int level_;
    z_stream stream_{};
};

// A stored block holding one byte, not the last: its header bits (padded to the byte), the
// length and its complement.
constexpr uint8_t kOneByteStoredBlock[5] = {0x00, 0x01, 0x00, 0xfe, 0xff};

class IgzipDeflater final : public BandDeflater {
  public:
    explicit IgzipDeflater(int level) : level_(level), levelBuffer_(LevelBufferSize(level)) {}

    void Compress(std::span<const uint8_t> band, std::span<const uint8_t> history, bool last,
                  std::vector<uint8_t>& out) override {
        CompressInWindow(0, band, history, last, out);
    }

    // As Compress, looking back no more than 2^windowBits bytes (1 to 15; 0 for the whole
    // window).
    //
    // igzip never starts a stream without history. ISA-L 2.30's coders of levels 1 and 2
    // (igzip_icf_body, on every instruction set) hash a history-less stream's third byte from a
    // register that still holds the stream object's address, not from the byte: the same band then
    // codes to other, valid, bytes wherever that object lies, which address randomisation changes
    // from run to run (9 conversions of the test corpus in 7000 wrote another file), and a choice
    // by coded size may go otherwise. With history that path is never taken: a band without any
    // starts with its first byte in a stored block, the history of the rest (6 bytes for about
    // one, on a stream's first band, a palette trial, a TIFF strip).
    void CompressInWindow(int windowBits, std::span<const uint8_t> band,
                          std::span<const uint8_t> history, bool last, std::vector<uint8_t>& out) {
        RequireBandSize(band);
        out.clear();
        if (history.empty() && !band.empty()) {
            out.assign(std::begin(kOneByteStoredBlock), std::end(kOneByteStoredBlock));
            out.push_back(band.front());
            history = band.first(1);
            band = band.subspan(1);
        }
        isal_zstream& s = *stream_;
        isal_deflate_init(&s);
        s.level = static_cast<uint32_t>(level_);
        s.level_buf = levelBuffer_.data();
        s.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
        s.gzip_flag = IGZIP_DEFLATE;
        s.hist_bits = static_cast<uint16_t>(windowBits);
        s.flush = last ? NO_FLUSH : SYNC_FLUSH;
        s.end_of_stream = last ? 1 : 0;
        if (!history.empty() &&
            isal_deflate_set_dict(&s, const_cast<uint8_t*>(history.data()),
                                  static_cast<uint32_t>(history.size())) != COMP_OK)
            throw WriteError("igzip failed to take a band's history");
        s.next_in = const_cast<uint8_t*>(band.data());
        s.avail_in = static_cast<uint32_t>(band.size());
        std::size_t done = out.size();
        out.resize(done + FirstRoomFor(band.size()));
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

// The first bytes of a band on which the coders are tried, to choose the one for the band.
constexpr std::size_t kTrialBytes = 16 * 1024;

// igzip's window for runs: matches one or two bytes back.
constexpr int kRunWindowBits = 1;

// The last bytes of a band's history, all that igzip's window for runs reaches, given to it and
// to the trials: they cost nothing to hash, and spare igzip a start without history (and the
// stored byte it then costs, IgzipDeflater) on every band but a stream's first.
std::span<const uint8_t> Recent(std::span<const uint8_t> history) {
    return history.last(std::min(history.size(), std::size_t{1} << kRunWindowBits));
}

// A band made this many times smaller by the fast coders is mostly runs: zlib's run-length
// coder is tried on it too.
constexpr std::size_t kRunsRatio = 8;

// zlib's coder for bands where igzip's whole window beat its two-byte one in the trial:
// strings repeated further back, as in pages dithered to a palette, which zlib's hash chains
// find where igzip's hashes miss them. On the 256-colour page of bench/compare-peers
// (ImageMagick's dither, unfiltered rows, bands of 128 KiB with their history) igzip's levels
// 1 to 3 wrote 36.3 to 38.4 MB, zlib's levels 1, 2 and 3 34.4, 33.9 and 33.6 MB (level 6,
// lazy matching, 34.4); the whole conversion on one thread took 2.1, 1.8 and 2.1 s of CPU with
// them, 0.66 s with igzip's level 1.
constexpr ZlibCoder kStrings{2};

// Bands that the level's coder made this many times smaller, and whose trial zlib's level 2
// did not win, are tried by zlib's level 6 (lazy matching) too: sparse pages such as text.
// On the 20-page fax DCX of bench/compare-peers, 1-bit letters, it wrote the pages 20% smaller
// (0.49 MB against 0.61), and left the other inputs as they were; tried on every band where
// level 2 lost, it made the 20-page 8-bit DCX 0.5% smaller for three times the time.
constexpr ZlibCoder kLazyStrings{6};
constexpr std::size_t kSparseRatio = 4;

// zlib's strings coder takes a band only where it codes the trial at least this share smaller
// than the level's coder: it costs about three times as much, and on the 20-page 8-bit DCX of
// bench/compare-peers, taken wherever it was smaller at all, it made the file 0.1% smaller for
// 60% more time (taken as here: 0.3% smaller, 10% more time).
constexpr std::size_t kStringsGain = 16;  // a sixteenth

// The coder of a level, which may code a band instead by igzip looking back two bytes, by
// zlib's run-length coder, or at the fast levels by zlib's strings coders: each band's
// first kTrialBytes are coded by each that applies, and the one that wrote the fewest bytes
// codes the band. A band too short for a trial is coded by each, the smallest kept. One igzip
// stream serves the level's coder and the two-byte one, so that each thread holds one (half a
// megabyte with its buffers).
class SmallestOfCoders final : public BandDeflater {
  public:
    // `strings`: whether zlib's strings coder is tried at the fast levels.
    SmallestOfCoders(int level, bool strings)
        : zlibLevel_(level > 3 ? level : 0),
          strings_(strings && level <= 3),
          igzip_(level <= 3 ? level : 1),
          zlib_(level) {}

    void Compress(std::span<const uint8_t> band, std::span<const uint8_t> history, bool last,
                  std::vector<uint8_t>& out) override {
        const bool trial = band.size() >= 4 * kTrialBytes;
        const std::span<const uint8_t> sample = trial ? band.first(kTrialBytes) : band;
        const bool sampleLast = trial ? false : last;
        // A trial takes only the history's last bytes: it judges the coders at a third of the
        // cost (the history is 32 KiB to hash, the sample 16), and the history helps each about
        // alike.
        const std::span<const uint8_t> sampleHistory = trial ? Recent(history) : history;
        Coder chosen = Coder::Level;
        Code(chosen, sample, sampleHistory, sampleLast, out);
        Code(Coder::Runs, sample, sampleHistory, sampleLast, retry_);
        if (retry_.size() < out.size()) {
            out.swap(retry_);
            chosen = Coder::Runs;
        } else if (strings_ &&
                   zlib_.CompressWithin(kStrings, sample, sampleHistory, sampleLast, retry_,
                                        out.size() - out.size() / kStringsGain)) {
            out.swap(retry_);
            chosen = Coder::Strings;
        } else if (strings_ && out.size() * kSparseRatio <= sample.size() &&
                   zlib_.CompressWithin(kLazyStrings, sample, sampleHistory, sampleLast, retry_,
                                        out.size() - out.size() / kStringsGain)) {
            out.swap(retry_);
            chosen = Coder::LazyStrings;
        }
        if (out.size() * kRunsRatio <= sample.size() &&
            zlib_.CompressWithin(kRunLength, sample, {}, sampleLast, retry_, out.size())) {
            out.swap(retry_);
            chosen = Coder::RunLength;
        }
        if (trial) Code(chosen, band, history, last, out);
        // Noise: stored, unless the coders came within a stored block's few bytes of it (igzip
        // stores noise too, but after the stored byte of a band without history).
        if (out.size() > band.size()) {
            zlib_.CompressAs({0}, band, {}, last, retry_);
            if (retry_.size() < out.size()) out.swap(retry_);
        }
    }

  private:
    enum class Coder { Level, Runs, Strings, LazyStrings, RunLength };

    // The two-byte window looks back no further than the history's last bytes, the run-length
    // coder than the band's own: more history would cost hashing it and save nothing.
    void Code(Coder coder, std::span<const uint8_t> band, std::span<const uint8_t> history,
              bool last, std::vector<uint8_t>& out) {
        switch (coder) {
            case Coder::Level:
                if (zlibLevel_) return zlib_.CompressAs({zlibLevel_}, band, history, last, out);
                return igzip_.Compress(band, history, last, out);
            case Coder::Runs:
                return igzip_.CompressInWindow(kRunWindowBits, band, Recent(history), last, out);
            case Coder::Strings:
                return zlib_.CompressAs(kStrings, band, history, last, out);
            case Coder::LazyStrings:
                return zlib_.CompressAs(kLazyStrings, band, history, last, out);
            case Coder::RunLength:
                return zlib_.CompressAs(kRunLength, band, {}, last, out);
        }
    }

    int zlibLevel_;  // the level's own coder for levels 4 to 9, 0 for igzip's
    bool strings_;
    IgzipDeflater igzip_;
    ZlibDeflater zlib_;
    std::vector<uint8_t> retry_;
};

}  // namespace

std::unique_ptr<BandDeflater> BandDeflater::ForLevel(int level) {
    if (level == 0) return std::make_unique<ZlibDeflater>(level);  // stored
    return std::make_unique<SmallestOfCoders>(level, true);
}

std::unique_ptr<BandDeflater> BandDeflater::ForTrials() {
    return std::make_unique<SmallestOfCoders>(1, false);
}

uint32_t Adler32(uint32_t adler, std::span<const uint8_t> data) {
    return isal_adler32(adler, data.data(), data.size());
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength) {
    return static_cast<uint32_t>(
        adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

}  // namespace pcxhost
