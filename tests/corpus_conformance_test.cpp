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
#include "tests/kit/rgba_references.h"
#include "tests/kit/sha256.h"

namespace {

using imagetest::Bytes;
using kit::Sha256Hex;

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
    const std::vector<kit::RgbaReference> references = kit::RgbaReferences(kCorpus);
    if (references.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    int agreeing = 0, refused = 0;
    std::map<std::string, kit::Decoded> decoded;
    for (const kit::RgbaReference& ref : references) {
        SCOPED_TRACE(ref.file + " page " + std::to_string(ref.page));
        if (!decoded.count(ref.file))
            decoded[ref.file] = Decode(ReadFile(kCorpus / ref.file), 7, ExtRgbaRows);
        const kit::Decoded& d = decoded[ref.file];
        ASSERT_GT(d.pages.size(), static_cast<std::size_t>(ref.page));
        const kit::Page& p = d.pages[ref.page];
        if (ref.hostile) {
            EXPECT_EQ(p.sectionAnswer, -1);
            EXPECT_TRUE(p.calls.empty());
            ++refused;
            continue;
        }
        ASSERT_TRUE(p.info.has_value());
        EXPECT_EQ(p.info->imageFlags, ImageRgb24 | ImageAlpha);
        EXPECT_EQ(p.info->width, ref.width);
        EXPECT_EQ(p.info->height, ref.height);
        Bytes rgba;
        for (const Bytes& row : p.rows) rgba.insert(rgba.end(), row.begin(), row.end());
        EXPECT_EQ(rgba.size(), 4u * p.info->width * p.info->height);
        EXPECT_EQ(Sha256Hex(rgba), ref.rgbaSha);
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
