// Bands deflated apart, each looking back into the bytes of the band before (its history):
// joined in order they inflate as one raw deflate stream, on every kind of content each band
// coder is chosen for, in bands shorter and longer than the history; the history is used; and a
// band's bytes are the same whichever deflater codes it, wherever it lies and whatever it coded
// before.
#include "host/encode/band_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace hosttest {
namespace {

using Bytes = std::vector<uint8_t>;

// Content for each band coder: noise, small steps, flat runs, strings drawn from a small set
// (repeated at every distance, as a page dithered to a palette) and those strings sparse on a
// blank ground (as text), half a long band each in turn.
Bytes MakeContent(std::size_t size, std::mt19937& random) {
    std::vector<Bytes> strings(48, Bytes(11));
    for (Bytes& s : strings)
        for (uint8_t& b : s) b = uint8_t(random());
    Bytes data;
    while (data.size() < size) {
        const std::size_t kind = data.size() / 40000 % 5;
        for (int i = 0; i < 2000; ++i) {
            if (kind == 0)
                data.push_back(uint8_t(random()));
            else if (kind == 1)
                data.push_back(uint8_t(data.size() / 5 + random() % 3));
            else if (kind == 2)
                data.push_back(uint8_t(data.size() / 3000 * 37));
            else if (kind == 3 || i % 32 == 0)
                for (uint8_t b : strings[random() % strings.size()]) data.push_back(b);
            else
                data.insert(data.end(), 9, 0);
        }
    }
    data.resize(size);
    return data;
}

// `data` in bands of `bandBytes`, each by a deflater of its own with the band before's last
// bytes as history, joined.
Bytes DeflateInBands(const Bytes& data, std::size_t bandBytes, int level) {
    Bytes stream, out;
    for (std::size_t at = 0; at < data.size(); at += bandBytes) {
        const std::size_t size = std::min(bandBytes, data.size() - at);
        const std::size_t before = at == 0 ? 0 : std::min({pcxhost::kHistoryBytes, bandBytes, at});
        const std::span<const uint8_t> band(data.data() + at, size);
        const std::span<const uint8_t> history(data.data() + at - before, before);
        pcxhost::BandDeflater::ForLevel(level)->Compress(band, history, at + size == data.size(),
                                                         out);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    return stream;
}

Bytes InflateRaw(const Bytes& stream, std::size_t expected) {
    Bytes out(expected + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END || z.avail_in != 0) return {};
    return out;
}

TEST(BandDeflate, BandsWithTheirHistoryInflateAsOneStream) {
    std::mt19937 random(7);
    const Bytes data = MakeContent(600000, random);
    for (int level : {1, 2, 3, 4, 6, 9}) {
        for (std::size_t bandBytes : {std::size_t{5000}, std::size_t{90000}}) {
            const std::string where =
                "level " + std::to_string(level) + ", bands of " + std::to_string(bandBytes);
            EXPECT_TRUE(InflateRaw(DeflateInBands(data, bandBytes, level), data.size()) == data)
                << where;
        }
    }
}

// A band that repeats the one before is a few matches into its history.
TEST(BandDeflate, ABandRepeatingItsHistoryCodesToAFewBytes) {
    std::mt19937 random(11);
    Bytes noise(20000);
    for (uint8_t& b : noise) b = uint8_t(random());
    for (int level : {1, 3, 4, 6}) {
        Bytes out;
        pcxhost::BandDeflater::ForLevel(level)->Compress(noise, noise, false, out);
        EXPECT_LT(out.size(), noise.size() / 20) << "level " << level;
        pcxhost::BandDeflater::ForLevel(level)->Compress(noise, {}, false, out);
        EXPECT_GT(out.size(), noise.size() * 9 / 10) << "level " << level << ", no history";
    }
}

// Short bands of two or three letters, a few empty or of one or two bytes: their matches
// hinge on the bytes near the start, whose hashes a coder must draw from the band alone
// (igzip's levels 1 and 2 once hashed a stream's third byte from the stream object's address,
// so that such bands coded otherwise on about one deflater in twenty).
std::vector<Bytes> MakeShortBands(std::mt19937& random) {
    std::vector<Bytes> bands = {{}, {'a'}, {'a', 'a'}};
    for (int i = 0; i < 32; ++i) {
        Bytes band(17 + random() % 32);
        const unsigned letters = 2 + i % 2;
        for (uint8_t& b : band) b = uint8_t('a' + random() % letters);
        bands.push_back(std::move(band));
    }
    return bands;
}

// Deflaters alive at once lie at other addresses, and each first codes other bytes, as a
// worker thread codes whichever band it took before. Every one codes a band to the same
// bytes, with its history or without, so that a conversion writes the same file in every
// process and on any number of threads.
TEST(BandDeflate, EveryDeflaterCodesABandToTheSameBytes) {
    std::mt19937 random(5);
    const std::vector<Bytes> bands = MakeShortBands(random);
    const Bytes before = MakeContent(200000, random);
    const std::span<const uint8_t> history(before.data() + 100000, 300);
    struct Kind {
        std::string name;
        std::unique_ptr<pcxhost::BandDeflater> (*make)();
    };
    const Kind kinds[] = {
        {"level 1", [] { return pcxhost::BandDeflater::ForLevel(1); }},
        {"level 2", [] { return pcxhost::BandDeflater::ForLevel(2); }},
        {"level 3", [] { return pcxhost::BandDeflater::ForLevel(3); }},
        {"level 6", [] { return pcxhost::BandDeflater::ForLevel(6); }},
        {"trials", pcxhost::BandDeflater::ForTrials},
    };
    for (const Kind& kind : kinds) {
        std::vector<std::unique_ptr<pcxhost::BandDeflater>> deflaters;
        std::vector<std::vector<Bytes>> coded;
        Bytes out;
        for (std::size_t d = 0; d < 24; ++d) {
            deflaters.push_back(kind.make());
            deflaters[d]->Compress({before.data() + d * 3000, 20000 + d * 3000}, {}, d % 2 == 0,
                                   out);
            coded.emplace_back();
            for (const Bytes& band : bands) {
                for (bool last : {false, true}) {
                    deflaters[d]->Compress(band, {}, last, out);
                    coded[d].push_back(out);
                    if (last) {
                        EXPECT_TRUE(InflateRaw(out, band.size()) == band)
                            << kind.name << ", a band of " << band.size();
                    }
                    deflaters[d]->Compress(band, history, last, out);
                    coded[d].push_back(out);
                }
            }
        }
        for (std::size_t d = 1; d < deflaters.size(); ++d)
            EXPECT_TRUE(coded[d] == coded[0]) << kind.name << ", deflater " << d;
    }
}

}  // namespace
}  // namespace hosttest
