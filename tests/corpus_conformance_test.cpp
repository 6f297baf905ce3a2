// Conformance with PCX and DCX files that other programs wrote. Every file of the corpus is
// decoded through the routine table and rendered to RGB the way a host renders what it
// receives: 1 bit as black (0) and white (1); palette indices with the palette received, an
// index without an entry as black; grey as grey, a 4-bit value v as v * 17; 24-bit rows as
// they are; the first width pixels of each row. The sha256 of the width x height x 3 bytes is
// compared with the pixels of independent decoders: where the largest group of them agrees, so
// must we, unless the file is listed below with the rule that makes this filter differ.
// Hostile files must only be survived.
//
// Pages of 4 planes of 8 bits are also decoded by a host that asks for RGBA rows, and their
// R, G, B, A bytes compared with ImageMagick's (the reference rows of imagemagick-rgba).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;

// ---- sha256 ------------------------------------------------------------------------------------

class Sha256 {
  public:
    void Add(const uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            block_[used_++] = data[i];
            if (used_ == 64) Compress();
        }
        length_ += size;
    }

    std::string Hex() {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        while (used_ != 56) Add(&zero, 1);
        for (int i = 7; i >= 0; --i) {
            const uint8_t b = static_cast<uint8_t>(bits >> (8 * i));
            Add(&b, 1);
        }
        std::string out;
        char digits[9];
        for (uint32_t h : state_) {
            std::snprintf(digits, sizeof digits, "%08x", h);
            out += digits;
        }
        return out;
    }

  private:
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
                   uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
                 f = state_[5], g = state_[6], h = state_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 =
                (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        const uint32_t add[8] = {a, b, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i) state_[i] += add[i];
        used_ = 0;
    }

    std::array<uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<uint8_t, 64> block_{};
    std::size_t used_ = 0;
    uint64_t length_ = 0;
};

std::string Sha256Hex(const Bytes& bytes) {
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Hex();
}

TEST(CorpusSha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex({'a', 'b', 'c'}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(Bytes(two.begin(), two.end())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(Bytes(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- The corpus -------------------------------------------------------------------------------

const std::filesystem::path kCorpus = PCXFILTER_CORPUS_DIR;

std::vector<std::vector<std::string>> ReadTsv(const std::filesystem::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        if (!fields.empty()) rows.push_back(fields);
    }
    return rows;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a page looked like: its size and the sha256 of its RGB bytes.
struct Pixels {
    int width = 0, height = 0;
    std::string sha;  // empty: no pixels
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

std::ostream& operator<<(std::ostream& out, const Pixels& p) {
    if (p.sha.empty()) return out << "no pixels";
    return out << p.width << "x" << p.height << " " << p.sha.substr(0, 12);
}

// The host's rendering of one page, or no pixels when the page delivered no rows.
Pixels Render(const kit::Page& page) {
    Pixels p;
    if (!page.info) return p;
    const BitmapInfo& info = *page.info;
    p.width = info.width;
    p.height = info.height;
    if (page.rows.size() != info.height || page.rows.empty()) return p;
    Bytes rgb;
    rgb.reserve(static_cast<std::size_t>(info.width) * info.height * 3);
    auto put = [&](uint8_t r, uint8_t g, uint8_t b) { rgb.insert(rgb.end(), {r, g, b}); };
    for (const Bytes& row : page.rows) {
        for (int x = 0; x < info.width; ++x) {
            uint32_t v = 0;
            if (info.bitsPerPixel == 1) v = (row[x / 8] >> (7 - x % 8)) & 1;
            if (info.bitsPerPixel == 4) v = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            if (info.bitsPerPixel == 8) v = row[x];
            switch (info.imageFlags) {
                case ImageOneBit:
                    put(v ? 255 : 0, v ? 255 : 0, v ? 255 : 0);
                    break;
                case ImageGrey: {
                    const uint8_t g = static_cast<uint8_t>(info.bitsPerPixel == 4 ? v * 17 : v);
                    put(g, g, g);
                    break;
                }
                case ImagePalette:
                    if (v < page.palette.size())
                        put(page.palette[v].red, page.palette[v].green, page.palette[v].blue);
                    else
                        put(0, 0, 0);
                    break;
                case ImageRgb24:
                    put(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                    break;
                default:
                    return Pixels{};
            }
        }
    }
    p.sha = Sha256Hex(rgb);
    return p;
}

// Why this filter differs from the peers' common reading on a page.
enum class Why {
    // Version 3 sends the built-in 16-colour palette; the peers use the header's 16 colours.
    Version3BuiltInSixteen,
    // 1 bit in 3 planes sends the built-in 8 colours; the peers use the header's colours.
    ThreePlanesBuiltInEight,
    // 8 bits in 4 planes make 32 bits per pixel: set up and announced, no row delivered.
    ThirtyTwoBitsNotDelivered,
};

const std::map<std::string, Why> kDiffers = {
    {"crafted/pub-crafted-4plane-v3-default-palette.pcx", Why::Version3BuiltInSixteen},
    {"real/twelvemonkeys_animals.pcx", Why::ThreePlanesBuiltInEight},  // version 3 as well
    {"real/kde_ICONDOC.pcx", Why::ThreePlanesBuiltInEight},
    {"gen/netpbm-planes3-pub_c4_noise_13x6.pcx", Why::ThreePlanesBuiltInEight},
    {"real/kde_dice_rgba.pcx", Why::ThirtyTwoBitsNotDelivered},
    {"real/kde_write_rgba.pcx", Why::ThirtyTwoBitsNotDelivered},
    {"gen/imagemagick-rgba-widths-1-to-70.dcx", Why::ThirtyTwoBitsNotDelivered},  // every page
};

// The reference rows of RGBA decodes: the sha256 of the R, G, B, A bytes of the page.
const std::string kRgbaDecoder = "imagemagick-rgba";

// Shows that the rule named is the whole difference: rendered with the header's colours in
// place of the built-in palette the page gives the peers' pixels; a 32-bit page announces its
// depth and sends no row. The pages listed are all plain PCX files, with the header at offset 0.
void ExpectExplained(Why why, const kit::Page& page, const Bytes& file, const Pixels& peers) {
    ASSERT_TRUE(page.info.has_value());
    switch (why) {
        case Why::Version3BuiltInSixteen:
        case Why::ThreePlanesBuiltInEight: {
            EXPECT_EQ(page.palette.size(), why == Why::ThreePlanesBuiltInEight ? 8u : 16u);
            kit::Page withHeaderColours = page;
            withHeaderColours.palette.clear();
            for (std::size_t i = 0; i < 16; ++i)
                withHeaderColours.palette.push_back(
                    {file[16 + 3 * i], file[17 + 3 * i], file[18 + 3 * i]});
            EXPECT_EQ(Render(withHeaderColours), peers);
            break;
        }
        case Why::ThirtyTwoBitsNotDelivered:
            EXPECT_EQ(page.info->bitsPerPixel, 32);
            EXPECT_EQ(page.scanlines, 0);
            EXPECT_EQ(page.breaks.size(), page.info->height);
            break;
    }
}

struct Consensus {
    Pixels pixels;
    int decoders = 0;  // in the largest group
    int groups = 0;
};

// The largest group of decoders with identical pixels, per file or DCX page ("file#n").
std::map<std::string, Consensus> References() {
    std::map<std::string, std::map<std::tuple<int, int, std::string>, int>> groups;
    for (const auto& r : ReadTsv(kCorpus / "reference.tsv")) {
        if (r.size() < 5 || r[1] == "source" || r[1] == kRgbaDecoder || r[4] == "-") continue;
        ++groups[r[0]][{std::stoi(r[2]), std::stoi(r[3]), r[4]}];
    }
    std::map<std::string, Consensus> out;
    for (const auto& [key, counts] : groups) {
        Consensus c;
        c.groups = static_cast<int>(counts.size());
        for (const auto& [pixels, n] : counts) {
            if (n > c.decoders) {
                c.decoders = n;
                c.pixels = {std::get<0>(pixels), std::get<1>(pixels), std::get<2>(pixels)};
            }
        }
        out[key] = c;
    }
    return out;
}

struct CorpusFile {
    std::string name, kind;
};

std::vector<CorpusFile> Manifest() {
    std::vector<CorpusFile> files;
    for (const auto& r : ReadTsv(kCorpus / "MANIFEST.tsv"))
        if (r.size() >= 2) files.push_back({r[0], r[1]});
    return files;
}

kit::Decoded Decode(const Bytes& file, uint32_t readSize, uint32_t extensions = 0) {
    kit::DriverOptions options;
    options.bytesPerRead = readSize;
    options.extensions = extensions;
    options.maxSections = 128;  // a DCX file of the corpus has 70 pages
    options.policy = kit::BreakPolicy::AtSectionEnd();
    return kit::DecodeAll(file, kit::DetectFileId(file), options);
}

TEST(Corpus, AgreesWithPeers) {
    if (!std::filesystem::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    const std::map<std::string, Consensus> references = References();
    std::set<std::string> compared, differing;
    int agreeing = 0;
    for (const CorpusFile& f : Manifest()) {
        if (f.kind == "hostile") continue;
        SCOPED_TRACE(f.name);
        const Bytes bytes = ReadFile(kCorpus / f.name);
        ASSERT_FALSE(bytes.empty());
        const uint16_t fileId = kit::DetectFileId(bytes);
        ASSERT_NE(fileId, 0);
        const kit::Decoded d = Decode(bytes, kit::kReadAll);
        EXPECT_EQ(d.end, kit::End::FileEnd);
        // The rows do not depend on how the host's file object hands out its bytes.
        EXPECT_EQ(Decode(bytes, 7).rowHash, d.rowHash);
        for (std::size_t page = 0; page < d.pages.size(); ++page) {
            const std::string key = fileId == IdDcx ? f.name + "#" + std::to_string(page) : f.name;
            const auto ref = references.find(key);
            if (ref == references.end()) {
                ADD_FAILURE() << key << ": no reference";
                continue;
            }
            compared.insert(key);
            const Pixels ours = Render(d.pages[page]);
            const Consensus& peers = ref->second;
            auto listed = kDiffers.find(key);
            if (listed == kDiffers.end()) listed = kDiffers.find(f.name);
            if (ours == peers.pixels) {
                ++agreeing;
                EXPECT_EQ(listed, kDiffers.end())
                    << key << " is listed as differing but agrees with " << peers.decoders
                    << " peers";
            } else {
                differing.insert(key);
                if (listed == kDiffers.end()) {
                    ADD_FAILURE() << key << ": ours " << ours << ", largest group of "
                                  << peers.decoders << " of " << peers.groups << " groups "
                                  << peers.pixels;
                } else {
                    ExpectExplained(listed->second, d.pages[page], bytes, peers.pixels);
                }
            }
        }
    }
    // Every reference key was decoded, one page per DCX page.
    for (const auto& [key, c] : references)
        EXPECT_EQ(compared.count(key), 1u) << key << " not decoded";
    RecordProperty("agreeing", agreeing);
    RecordProperty("differing", static_cast<int>(differing.size()));
    std::set<std::string> differingFiles;
    for (const std::string& key : differing) differingFiles.insert(key.substr(0, key.find('#')));
    EXPECT_EQ(differingFiles.size(), kDiffers.size());
}

// A host that asks for RGBA rows gets ImageMagick's pixels for every page of 4 planes of 8 bits,
// at every width from 1 to 70; the hostile one of them, whose planes are shorter than its width,
// is refused at set-up as every layout refuses planes shorter than their pixels (ImageMagick
// reads on past the plane).
TEST(Corpus, RgbaPagesAgreeWithImageMagick) {
    if (!std::filesystem::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    std::map<std::string, std::string> kinds;
    for (const CorpusFile& f : Manifest()) kinds[f.name] = f.kind;
    int agreeing = 0, refused = 0;
    for (const auto& r : ReadTsv(kCorpus / "reference.tsv")) {
        if (r.size() < 5 || r[1] != kRgbaDecoder) continue;
        const std::string key = r[0];
        SCOPED_TRACE(key);
        const std::string name = key.substr(0, key.find('#'));
        const std::size_t page =
            key.find('#') == std::string::npos ? 0 : std::stoul(key.substr(key.find('#') + 1));
        const Bytes bytes = ReadFile(kCorpus / name);
        const kit::Decoded d = Decode(bytes, 7, ExtRgbaRows);
        ASSERT_GT(d.pages.size(), page);
        const kit::Page& p = d.pages[page];
        if (kinds[name] == "hostile") {
            EXPECT_EQ(p.sectionAnswer, -1);
            EXPECT_TRUE(p.calls.empty());
            ++refused;
            continue;
        }
        ASSERT_TRUE(p.info.has_value());
        EXPECT_EQ(p.info->imageFlags, ImageRgb24 | ImageAlpha);
        EXPECT_EQ(p.info->width, std::stoi(r[2]));
        EXPECT_EQ(p.info->height, std::stoi(r[3]));
        Bytes rgba;
        for (const Bytes& row : p.rows) rgba.insert(rgba.end(), row.begin(), row.end());
        EXPECT_EQ(rgba.size(), 4u * p.info->width * p.info->height);
        EXPECT_EQ(Sha256Hex(rgba), r[4]);
        ++agreeing;
    }
    EXPECT_EQ(agreeing, 2 + 70);
    EXPECT_EQ(refused, 1);
}

// Hostile files decode without fault: no crash, no access outside the buffers (the sanitizer
// build), and an end to the reading.
TEST(Corpus, HostileFilesSurvived) {
    if (!std::filesystem::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    int hostile = 0;
    for (const CorpusFile& f : Manifest()) {
        if (f.kind != "hostile") continue;
        SCOPED_TRACE(f.name);
        ++hostile;
        const Bytes bytes = ReadFile(kCorpus / f.name);
        for (uint32_t readSize : kit::kReadSizes) {
            const kit::Decoded d = Decode(bytes, readSize);
            EXPECT_NE(d.end, kit::End::BreakLimit);
            EXPECT_NE(d.end, kit::End::SectionLimit);
        }
    }
    EXPECT_GT(hostile, 0);
}

}  // namespace
