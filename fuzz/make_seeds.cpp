// Writes the fuzz seed corpus: a small file of every layout the filter reads (PCX at each depth
// and plane count, the palettes, Snapshot files, DCX files), each followed by the eight control
// bytes of host_controls.h, once for a plain host and once for a busy one, plus a few seeds
// that plan host faults and heap failures or open a further file, and the hostile table's files.
//
//     pcxfilter_fuzz_seeds FOLDER
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/host_controls.h"
#include "tests/hostile_fixtures.h"
#include "tests/kit/fixture_builder.h"

namespace {

using fixture::Bytes;
using fixture::Image;
using fuzzhost::Controls;

// A named file on its way to the folder. Layouts makes these with bare image files; main appends
// control bytes to copies of them, gathers the results in one list and writes that list last. The
// name becomes the file name, so of two seeds with one name only the later would remain.
struct Seed {
    std::string name;
    Bytes file;
};

// The largest pixel value spans all planes together: 1 bit in 4 planes gives bits = 4 and values
// up to 15.
Image Pixels(int width, int height, int bitsPerPlane, int planes, uint32_t seed = 1) {
    const int bits = bitsPerPlane * planes;
    // Four planes of 8 bits make 32, and shifting a 32-bit 1 by 32 is undefined, so from 24 bits
    // on the limit is fixed. Pixels of 32 bits therefore keep their top byte 0.
    const uint32_t maxValue = bits >= 24 ? 0xFFFFFF : (1u << bits) - 1;
    return fixture::FromPixels(width, height, bitsPerPlane, planes,
                               fixture::PhotoPixels(width, height, maxValue, seed));
}

// Entry i holds i, 255 - i and the low byte of 7 * i: entry 100 is 100, 155, 188 (700 - 512). The
// first byte is the index itself, so no two entries are equal.
std::array<uint8_t, 768> Ramp() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    return palette;
}

std::vector<Seed> Layouts() {
    std::vector<Seed> seeds;
    // The image comes by value, so the palette change below stays out of the caller's copy.
    auto pcx = [&](const std::string& name, Image image,
                   fixture::Runs runs = fixture::Runs::Shortest) {
        // Sets just the first byte of each of the 16 colour triples, from 0 to 240 in steps of 16;
        // the other two keep what the image had.
        for (int i = 0; i < 16; ++i) image.headerPalette[3 * i] = static_cast<uint8_t>(16 * i);
        seeds.push_back({"pcx-" + name, fixture::EncodePcx(image, runs)});
    };
    pcx("1bit", Pixels(13, 3, 1, 1));
    pcx("2bit", Pixels(5, 3, 2, 1));
    pcx("1bit-2planes", Pixels(9, 2, 1, 2));
    pcx("1bit-3planes", Pixels(11, 3, 1, 3));
    pcx("1bit-4planes", Pixels(11, 3, 1, 4), fixture::Runs::PerPlane);
    pcx("4bit", Pixels(7, 3, 4, 1));
    pcx("2bit-2planes", Pixels(6, 2, 2, 2));
    pcx("4bit-2planes", Pixels(5, 2, 4, 2));
    pcx("2bit-4planes", Pixels(5, 2, 2, 4));
    pcx("5bit", Pixels(6, 2, 5, 1));
    pcx("7bit", Pixels(6, 2, 7, 1));
    {
        Image image = Pixels(6, 3, 8, 1);
        image.trailer = Ramp();
        pcx("8bit-trailer", image);
    }
    pcx("8bit-no-trailer", Pixels(6, 3, 8, 1), fixture::Runs::CountOne);
    {
        Image image = Pixels(6, 2, 8, 1);
        image.paletteInfo = 2;
        pcx("8bit-grey", image, fixture::Runs::LiteralsOnly);
    }
    {
        Image image = Pixels(9, 2, 1, 4);
        // In the PCX format version 3 stands for a file without palette information, yet the
        // header palette is filled here all the same.
        image.version = 3;
        pcx("1bit-4planes-v3", image);
    }
    pcx("24bit-3planes", Pixels(5, 3, 8, 3));
    {
        // Fields of five bits: all full, the lowest bit alone, the top field full, the middle
        // field full, each field at 16, and last the one bit that belongs to no field.
        std::vector<uint16_t> words = {0x7FFF, 0x0001, 0x7C00, 0x03E0, 0x4210, 0x8000};
        pcx("16bit-words", fixture::FromWords16(3, 2, words));
    }
    pcx("8bit-4planes", Pixels(3, 2, 8, 4));

    auto snapshot = [&](const std::string& name, const Image& image) {
        seeds.push_back({"snapshot-" + name, fixture::EncodeSnapshot(image)});
    };
    snapshot("1bit", Pixels(10, 3, 1, 1));
    snapshot("1bit-3planes", Pixels(10, 2, 1, 3));
    snapshot("1bit-4planes", Pixels(10, 2, 1, 4));
    snapshot("4bit", Pixels(5, 3, 4, 1));
    snapshot("8bit", Pixels(5, 3, 8, 1));
    snapshot("24bit-3planes", Pixels(4, 2, 8, 3));
    {
        std::vector<uint16_t> words = {0x7FFF, 0x0421, 0x1234, 0x0000};
        snapshot("16bit-words", fixture::FromWords16(2, 2, words));
    }

    {
        // The two pages differ in width, height and plane count, so row size and layout change
        // from one section to the next.
        const Bytes one = fixture::EncodePcx(Pixels(12, 2, 1, 1));
        const Bytes four = fixture::EncodePcx(Pixels(7, 3, 1, 4, 2));
        seeds.push_back({"dcx-2pages", fixture::EncodeDcx({one, four})});
        Image eight = Pixels(4, 2, 8, 1, 3);
        eight.trailer = Ramp();
        seeds.push_back({"dcx-3pages", fixture::EncodeDcx({four, fixture::EncodePcx(eight), one})});
        // RGBA pages, when asked for, wider than a step of the wide kernels and narrower.
        const Bytes wide = fixture::EncodePcx(Pixels(70, 3, 8, 4, 4));
        const Bytes narrow = fixture::EncodePcx(Pixels(5, 2, 8, 4, 5));
        // The last page has one bit a pixel, so a request for RGBA rows also meets a page that has
        // no four planes.
        seeds.push_back({"dcx-rgba-pages", fixture::EncodeDcx({wide, narrow, one})});
    }
    return seeds;
}

// The defaults encode to eight zero bytes; lookahead and faultAt, which are 1, are stored less
// one.
Controls Plain() {
    return Controls{};
}

Controls Busy() {
    Controls k;
    // Must be an entry of kReadSizes: EncodeControls stores its index, and a size not listed there
    // would be stored as index 0, as much as asked.
    k.bytesPerRead = 7;
    k.pauseEvery = 2;
    k.bounce = true;
    k.goBack = true;
    k.lookahead = 2;
    k.returnAtEnd = true;
    return k;
}

// Comes last for a file, and once: the reader takes the final eight bytes, so anything added later
// would push these into the image.
void Append(Bytes& file, const Controls& k) {
    const auto c = fuzzhost::EncodeControls(k);
    file.insert(file.end(), c.begin(), c.end());
}

bool Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    // The folder must exist. If it doesn't, the open fails, the write does nothing and the result
    // is false. Binary mode keeps bytes of value 10 from being expanded on Windows.
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pcxfilter_fuzz_seeds FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    std::vector<Seed> out;
    // Kept without control bytes, because the variants below start again from these files.
    const std::vector<Seed> layouts = Layouts();
    for (const Seed& seed : layouts) {
        Seed plain = seed;
        Append(plain.file, Plain());
        out.push_back({seed.name + ".plain", plain.file});
        Seed busy = seed;
        Append(busy.file, Busy());
        out.push_back({seed.name + ".busy", busy.file});
    }

    // Hosts of another kind, over a few of the layouts.
    auto layout = [&](const std::string& name) -> const Bytes& {
        for (const Seed& s : layouts)
            if (s.name == name) return s.file;
        std::fprintf(stderr, "pcxfilter_fuzz_seeds: no layout %s\n", name.c_str());
        // Ends the run before any seed is written, as writing starts only once the list is
        // complete.
        std::exit(1);
    };
    auto variant = [&](const std::string& name, const std::string& from, const Controls& k) {
        // A copy, since layout returns a reference into the shared list.
        Bytes file = layout(from);
        Append(file, k);
        out.push_back({from + "." + name, file});
    };
    {
        Controls k;
        k.type = fuzzhost::TypeChoice::Unknown;
        variant("unknown-type", "pcx-1bit", k);
        // variant encodes k at once, so a change here touches later seeds only, while fields set
        // earlier carry over to them. The blocks below reuse their k in the same way.
        k.type = fuzzhost::TypeChoice::Dcx;
        variant("as-dcx", "pcx-4bit", k);
        k.type = fuzzhost::TypeChoice::Snapshot;
        variant("as-snapshot", "pcx-4bit", k);
    }
    {
        Controls k;
        k.goOnAtRow = k.goOnAtSectionEnd = k.goOnAtFileEnd = true;
        k.goOnAsHighBits = true;
        variant("never-stop", "dcx-2pages", k);
        Controls s;
        s.sectionTwice = true;
        s.oldHost = true;
        s.goOnAtRow = true;
        variant("section-twice", "dcx-3pages", s);
    }
    for (int n = 1; n <= 4; ++n) {
        Controls k;
        k.heapChoice = n;
        variant("heap-fails-" + std::to_string(n), "dcx-2pages", k);
    }
    {
        Controls k;
        // 11 - 9 = 2 allocations succeed and all later ones fail, hence the name.
        k.heapChoice = 11;
        variant("heap-exhausted-2", "pcx-24bit-3planes", k);
    }
    {
        Controls k;
        k.rgba = fuzzhost::RgbaAsk::BeforeOpen;
        k.bytesPerRead = 7;
        k.pauseEvery = 1;
        k.goBack = true;
        variant("rgba", "pcx-8bit-4planes", k);
        k.rgba = fuzzhost::RgbaAsk::AfterFirstSection;
        k.returnAtEnd = true;
        variant("rgba-asked-late", "dcx-rgba-pages", k);
        k.rgba = fuzzhost::RgbaAsk::GivenUpAfterFirstSection;
        variant("rgba-given-up", "dcx-rgba-pages", k);
        Controls heap;
        heap.rgba = fuzzhost::RgbaAsk::BeforeOpen;
        heap.heapChoice = 4;
        variant("rgba-heap-fails", "pcx-8bit-4planes", heap);
    }
    {
        Controls k;
        k.bytesPerRead = 7;
        k.fault = fuzzhost::FaultOp::Read;
        // With at most 7 bytes a read, the 21 reads before the failing one hand over no more than
        // 147 bytes, 19 beyond the size of the 128-byte header. The control holds 1 to 32.
        k.faultAt = 22;
        variant("read-fails-mid-row", "pcx-8bit-trailer", k);
        k.fault = fuzzhost::FaultOp::Tell;
        k.faultPersists = true;
        k.faultAt = 1;
        variant("tell-always-fails", "pcx-8bit-trailer", k);
        k.fault = fuzzhost::FaultOp::Seek;
        // Cleared again so that only the second seek fails, not every one from there on.
        k.faultPersists = false;
        k.faultAt = 2;
        variant("seek-fails", "dcx-3pages", k);
        // Fresh controls, so no fault is planned here. A read that hands over 7 bytes reports
        // 4103.
        Controls over;
        over.overReport = true;
        over.bytesPerRead = 7;
        variant("reads-report-too-much", "pcx-4bit", over);
    }
    {
        Controls k;
        k.bytesPerRead = 1;
        k.pauseEvery = 1;
        k.goBack = true;
        k.lookahead = 4;
        k.returnAtEnd = true;
        k.returnPointAtStart = true;
        variant("back-to-start", "dcx-3pages", k);
        k.closeBeforeReturn = true;
        variant("closed-then-back", "dcx-3pages", k);
    }

    // A host that also opens a further file, by the name that ends the image file.
    for (const auto& [name, tail] : std::vector<std::pair<std::string, std::string>>{
             {"opens-by-path", "dir/next.pcx"},
             {"opens-by-bare-name", "C:\\pictures\\next.pcx"},
             {"opens-a-long-name", std::string(280, 'n')},
             {"opens-an-empty-name", ""},
             {"opens-without-memory", "next.pcx"}}) {
        Controls k;
        k.blockCalls = true;
        // Stored divided by 8 in five bits, so it has to be a multiple of 8 no greater than 248.
        k.blockReadSize = 64;
        if (name == "opens-without-memory") k.heapChoice = 3;  // record, stream, then its stream
        Bytes file = layout("pcx-1bit");
        // The name is what follows the last 0, so this byte keeps the image's final codes out of
        // it; the tail itself must hold no 0.
        file.push_back(0);
        file.insert(file.end(), tail.begin(), tail.end());
        Append(file, k);
        out.push_back({"pcx-1bit." + name, file});
    }

    // Rows of 20000 plain bytes read past the end of a 30-byte Snapshot: more than 32768 byte
    // reads past the end of the data in a row.
    {
        // 0x20, 0x4E is 20000 with the low byte first. One such row stays below 32768, so it takes
        // a second to pass it, at 40000.
        Bytes file = {'S', 'S', 4, 0, 5, 0, 0x20, 0x4E, 8, 1};
        // Grows the 10 bytes to 30; the first 8 of the added bytes still belong to the 18-byte
        // header.
        file.resize(fixture::kSnapshotHeaderSize + 12, 0x11);
        Append(file, Plain());
        out.push_back({"snapshot-long-rows-past-the-end.plain", file});
    }

    // The hostile table's files, under a plain host.
    for (const hostile::Case& c : hostile::Cases()) {
        // Measured before the control bytes are added; a file of exactly 4096 bytes is kept.
        if (c.file.size() > 4096) continue;
        Bytes file = c.file;
        Controls k;
        // The type is named outright, not left to the content, so a file with a damaged start
        // still goes to the reader its case is meant for. Ids other than these two count as PCX.
        k.type = c.fileId == IdDcx        ? fuzzhost::TypeChoice::Dcx
                 : c.fileId == IdSnapshot ? fuzzhost::TypeChoice::Snapshot
                                          : fuzzhost::TypeChoice::Pcx;
        Append(file, k);
        out.push_back({"hostile-" + c.name + ".plain", file});
    }

    // Stops at the first failure and leaves the files already written in place.
    for (const Seed& seed : out)
        if (!Write(folder, seed.name, seed.file)) {
            std::fprintf(stderr, "pcxfilter_fuzz_seeds: cannot write %s/%s\n", folder.c_str(),
                         seed.name.c_str());
            return 1;
        }
    return 0;
}
