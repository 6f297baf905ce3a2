// In-process decoding speed. Each benchmark decodes a whole file through the routine table, as
// a viewer does, over an in-memory file, into output routines that only touch each row (its
// first and last byte). Beside each stand its references, with the same call per row: the same
// rows produced by memset or memcpy alone; the plain loop, which decodes the file's codes one
// byte at a time, each run filled by memset (a row that the library converts is then copied as
// delivered, so that conversion counts as a copy); and for flat content the store limit of one
// memset per row. Bytes processed are delivered row bytes, so every figure reads as a fraction
// of its references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/memory_file.h"
#include "tests/kit/protocol_driver.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 1000;
constexpr int kDcxPages = 20;
constexpr int kDcxPageHeight = 200;

// Fax-like content is flat: long runs of white, with short stretches of marks between them.
enum class Content { Photo, Flat, Fax };

const char* ContentName(Content content) {
    switch (content) {
        case Content::Photo:
            return "photo";
        case Content::Flat:
            return "flat";
        case Content::Fax:
            return "fax";
    }
    return "";
}

// A page of typed text at one bit a pixel: white (1), with lines of letters 12 rows high every
// 48 rows inside the margins, a letter of upright strokes every 24 pixels and a space now and then.
std::vector<uint32_t> FaxPixels(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, 1);
    const int margin = width / 10;
    for (int y = 0; y < height; ++y) {
        if (y % 48 < 24 || y % 48 >= 36) continue;
        for (int x = margin; x < width - margin; ++x) {
            const int letter = x / 24, line = y / 48;
            const bool space = (letter * 7 + line * 3) % 6 == 0;
            if (!space && x % 24 < 16 && (x % 24) % 5 < 2)
                pixels[static_cast<std::size_t>(y) * width + x] = 0;
        }
    }
    return pixels;
}

std::vector<uint32_t> Pixels(Content content, int width, int height, uint32_t maxValue,
                             uint32_t seed = 1) {
    switch (content) {
        case Content::Photo:
            return fixture::PhotoPixels(width, height, maxValue, seed);
        case Content::Flat:
            return fixture::FlatPixels(width, height, maxValue);
        case Content::Fax:
            break;
    }
    return FaxPixels(width, height);
}

// Photo-like RGB has noise in every channel; flat RGB has the same bands in every channel.
std::vector<uint32_t> RgbPixels(Content content, int width, int height, int bits) {
    const uint32_t maxValue = (1u << bits) - 1;
    const auto r = Pixels(content, width, height, maxValue, 1);
    const auto g = Pixels(content, width, height, maxValue, 2);
    const auto b = Pixels(content, width, height, maxValue, 3);
    std::vector<uint32_t> rgb(r.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (r[i] << (2 * bits)) | (g[i] << bits) | b[i];
    return rgb;
}

fixture::Image ImageOf(const std::string& layout, Content content, int width, int height) {
    if (layout == "1bit")
        return fixture::FromPixels(width, height, 1, 1, Pixels(content, width, height, 1));
    if (layout == "4planes")
        return fixture::FromPixels(width, height, 1, 4, Pixels(content, width, height, 15));
    if (layout == "4bit")
        return fixture::FromPixels(width, height, 4, 1, Pixels(content, width, height, 15));
    if (layout == "8bit")
        return fixture::FromPixels(width, height, 8, 1, Pixels(content, width, height, 255));
    if (layout == "24bit")
        return fixture::FromPixels(width, height, 8, 3, RgbPixels(content, width, height, 8));
    if (layout == "32bit-rgba") {  // red, green and blue as 24-bit, alpha in the top byte
        std::vector<uint32_t> rgba = RgbPixels(content, width, height, 8);
        const auto alpha = Pixels(content, width, height, 255, 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            const uint32_t p = rgba[i];  // 0xRRGGBB; plane 0 takes the low byte
            rgba[i] = (alpha[i] << 24) | ((p & 0xFF) << 16) | (p & 0xFF00) | (p >> 16);
        }
        return fixture::FromPixels(width, height, 8, 4, rgba);
    }
    // 16-bit words of three 5-bit fields
    const auto rgb = RgbPixels(content, width, height, 5);
    return fixture::FromWords16(width, height, std::vector<uint16_t>(rgb.begin(), rgb.end()));
}

// Where a page's coded rows lie in the file.
struct PageCodes {
    std::size_t offset;  // of the first row's codes
    uint32_t lineBytes;  // planes * bytesPerLine
    int height;
    bool inPlace;  // delivered as decoded: one plane of 8 bits or fewer
};

// One input: the file, and its rows as the library delivers them.
struct Input {
    fixture::Bytes file;
    uint16_t fileId = IdPcx;
    uint32_t extensions = 0;  // asked for, as a host that wants RGBA rows asks
    std::size_t rowBytes = 0;
    std::vector<uint8_t> rows;  // every delivered row, one after another
    std::vector<PageCodes> pages;
};

uint32_t LittleEndian(const fixture::Bytes& file, std::size_t at, int bytes) {
    uint32_t n = 0;
    for (int k = bytes - 1; k >= 0; --k) n = (n << 8) | file[at + static_cast<std::size_t>(k)];
    return n;
}

PageCodes PageAt(const fixture::Bytes& file, std::size_t header) {
    const auto planes = static_cast<uint32_t>(file[header + 65]);
    const uint32_t bytesPerLine = LittleEndian(file, header + 66, 2);
    const auto height = static_cast<int>(LittleEndian(file, header + 10, 2)) -
                        static_cast<int>(LittleEndian(file, header + 6, 2)) + 1;
    const bool inPlace = planes == 1 && file[header + 3] <= 8;
    return {header + fixture::kPcxHeaderSize, planes * bytesPerLine, height, inPlace};
}

// The pages of a PCX file (one) or of a DCX file (its page table, up to the closing 0).
std::vector<PageCodes> PagesOf(const fixture::Bytes& file, uint16_t fileId) {
    if (fileId == IdPcx) return {PageAt(file, 0)};
    std::vector<PageCodes> pages;
    for (std::size_t entry = 4;; entry += 4) {
        const uint32_t offset = LittleEndian(file, entry, 4);
        if (offset == 0) return pages;
        pages.push_back(PageAt(file, offset));
    }
}

Input MakeInput(fixture::Bytes file, uint16_t fileId, uint32_t extensions = 0) {
    Input input;
    kit::DriverOptions options;
    options.policy = kit::BreakPolicy::AtSectionEnd();
    options.extensions = extensions;
    input.extensions = extensions;
    const kit::Decoded decoded = kit::DecodeAll(file, fileId, options);
    for (const kit::Page& page : decoded.pages)
        for (const kit::Bytes& row : page.rows) {
            input.rowBytes = row.size();
            input.rows.insert(input.rows.end(), row.begin(), row.end());
        }
    input.pages = PagesOf(file, fileId);
    input.file = std::move(file);
    input.fileId = fileId;
    return input;
}

// ---- the output routines: they find their Sink through the two user values

struct Sink {
    std::size_t rowBytes = 0;
    long rows = 0;
    uint8_t touched = 0;
    intptr_t lastBreak = 0;
};

Sink* SinkOf(uint32_t user1, uint32_t user2) {
    return reinterpret_cast<Sink*>((static_cast<uintptr_t>(user2) << 32) | user1);
}

intptr_t TouchRow(const uint8_t* row, uint32_t user1, uint32_t user2) {
    Sink* sink = SinkOf(user1, user2);
    sink->touched ^= row[0] ^ row[sink->rowBytes - 1];
    ++sink->rows;
    return 0;
}

// Reads on to the end of each section.
intptr_t ReadOn(intptr_t breakKind, intptr_t /*zero*/, uint32_t user1, uint32_t user2) {
    SinkOf(user1, user2)->lastBreak = breakKind;
    return breakKind == BreakRow ? 0 : 1;
}

using OutScanlineCall = intptr_t (*)(const uint8_t*, uint32_t, uint32_t);

void DecodeFile(const kit::Routines& rtns, kit::MemoryFile& file, const Input& input, Sink& sink) {
    file.position = 0;
    file.ClearLog();
    PcxProc* proc = rtns.allocProc();
    if (input.extensions != 0) VwSetExtensions(input.extensions, proc);
    CharHandle* fp = nullptr;
    rtns.localUp(file.handle(), &fp, proc);
    rtns.setSoRtn(SoOutScanline, reinterpret_cast<SoRoutine>(&TouchRow), proc);
    rtns.setSoRtn(SoOutBreak, reinterpret_cast<SoRoutine>(&ReadOn), proc);
    const auto address = reinterpret_cast<uintptr_t>(&sink);
    rtns.setUser(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), proc);
    OpenInfo info{};
    rtns.streamOpen(fp, input.fileId, 0, &info, proc);
    sink.lastBreak = 0;
    while (sink.lastBreak != BreakFileEnd && rtns.streamSection(fp, proc) == 0)
        rtns.streamRead(fp, proc);
    rtns.streamClose(fp, proc);
    BlockHandle block = nullptr;
    rtns.localDown(fp, &block, 0);
    rtns.freeProc(proc);
}

void Report(benchmark::State& state, const Input& input) {
    const auto rows = static_cast<int64_t>(input.rows.size() / input.rowBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rows *
                            static_cast<int64_t>(input.rowBytes));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                                  benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const Input& input) {
    const kit::Routines rtns;
    kit::MemoryFile file(input.file);
    Sink sink;
    sink.rowBytes = input.rowBytes;
    for (auto _ : state) DecodeFile(rtns, file, input, sink);
    if (sink.rows != static_cast<long>(state.iterations() * (input.rows.size() / input.rowBytes)))
        state.SkipWithError(
            ("the library delivered " + std::to_string(sink.rows) + " rows, not " +
             std::to_string(state.iterations() * (input.rows.size() / input.rowBytes)))
                .c_str());
    benchmark::DoNotOptimize(sink.touched);
    Report(state, input);
}

// The same rows without decoding, built by memset and memcpy alone: a photo-like row copied
// from the decoded image by one memcpy, a flat row rebuilt from its stretches of equal bytes by
// one memset each. Beside it, the store limit: each row filled by a single memset of its first
// byte, which is what the machine's stores allow for a row of its size.
struct Stretch {
    uint32_t offset, length;
    uint8_t value;
};

std::vector<Stretch> StretchesOf(const Input& input) {
    std::vector<Stretch> stretches;
    for (std::size_t row = 0; row < input.rows.size(); row += input.rowBytes) {
        const uint8_t* bytes = input.rows.data() + row;
        for (uint32_t i = 0; i < input.rowBytes;) {
            uint32_t j = i + 1;
            while (j < input.rowBytes && bytes[j] == bytes[i]) ++j;
            stretches.push_back({i, j - i, bytes[i]});
            i = j;
        }
    }
    return stretches;
}

enum class Fill { SameRows, StoreLimit };

// A reference's call per row: TouchRow through a pointer, as the library calls OutScanline, with
// the sink's address in the two user values.
struct RowCall {
    Sink sink;
    uint32_t user1 = 0, user2 = 0;
    OutScanlineCall touch = &TouchRow;

    explicit RowCall(std::size_t rowBytes) {
        sink.rowBytes = rowBytes;
        const auto address = reinterpret_cast<uintptr_t>(&sink);
        user1 = static_cast<uint32_t>(address);
        user2 = static_cast<uint32_t>(address >> 32);
        benchmark::DoNotOptimize(touch);
    }
    RowCall(const RowCall&) = delete;  // the user values hold the sink's address
    RowCall& operator=(const RowCall&) = delete;

    void operator()(const uint8_t* row) { touch(row, user1, user2); }
};

void Reference(benchmark::State& state, const Input& input, Content content, Fill fill) {
    std::vector<uint8_t> row(input.rowBytes);
    const std::vector<Stretch> stretches = content != Content::Photo && fill == Fill::SameRows
                                               ? StretchesOf(input)
                                               : std::vector<Stretch>{};
    RowCall call(input.rowBytes);
    const uint8_t* const end = input.rows.data() + input.rows.size();
    for (auto _ : state) {
        const Stretch* stretch = stretches.data();
        for (const uint8_t* source = input.rows.data(); source < end; source += input.rowBytes) {
            if (content == Content::Photo) {
                std::memcpy(row.data(), source, input.rowBytes);
            } else if (fill == Fill::StoreLimit) {
                std::memset(row.data(), source[0], input.rowBytes);
            } else {
                uint32_t filled = 0;
                for (; filled < input.rowBytes; filled += stretch->length, ++stretch)
                    std::memset(row.data() + stretch->offset, stretch->value, stretch->length);
            }
            call(row.data());
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(call.sink.touched);
    Report(state, input);
}

// The plain loop: one code byte at a time, each run filled by memset and cut at the row's end.
// Returns the codes after the row.
const uint8_t* DecodeRowPlainly(const uint8_t* p, uint8_t* line, uint32_t lineBytes) {
    for (uint32_t i = 0; i < lineBytes;) {
        const uint8_t c = *p++;
        if ((c & 0xC0) == 0xC0) {
            const uint32_t n = std::min<uint32_t>(c & 0x3F, lineBytes - i);
            std::memset(line + i, *p++, n);
            i += n;
        } else {
            line[i++] = c;
        }
    }
    return p;
}

void PlainLoop(benchmark::State& state, const Input& input) {
    uint32_t widest = 0;
    for (const PageCodes& page : input.pages) widest = std::max(widest, page.lineBytes);
    std::vector<uint8_t> line(widest), row(input.rowBytes);
    RowCall call(input.rowBytes);
    for (auto _ : state) {
        const uint8_t* delivered = input.rows.data();
        for (const PageCodes& page : input.pages) {
            const uint8_t* codes = input.file.data() + page.offset;
            for (int y = 0; y < page.height; ++y, delivered += input.rowBytes) {
                codes = DecodeRowPlainly(codes, line.data(), page.lineBytes);
                if (page.inPlace) {
                    call(line.data());
                } else {
                    std::memcpy(row.data(), delivered, input.rowBytes);
                    call(row.data());
                }
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(call.sink.touched);
    Report(state, input);
}

// The plain loop gives the library's rows: checked once, before it is timed.
bool PlainLoopGivesTheRows(const Input& input) {
    const uint8_t* delivered = input.rows.data();
    for (const PageCodes& page : input.pages) {
        std::vector<uint8_t> line(page.lineBytes);
        const uint8_t* codes = input.file.data() + page.offset;
        for (int y = 0; y < page.height; ++y, delivered += input.rowBytes) {
            codes = DecodeRowPlainly(codes, line.data(), page.lineBytes);
            if (page.inPlace && std::memcmp(line.data(), delivered, input.rowBytes) != 0)
                return false;
        }
    }
    return true;
}

void Register(const std::string& name, std::function<Input()> make, Content content) {
    // Inputs are built once, on first use, and shared by the pair.
    auto input = std::make_shared<std::optional<Input>>();
    auto get = [input, make]() -> const Input& {
        if (!*input) *input = make();
        return **input;
    };
    const std::string suffix = name + "/" + ContentName(content);
    benchmark::RegisterBenchmark(("Decode/" + suffix).c_str(),
                                 [get](benchmark::State& state) { Decode(state, get()); });
    benchmark::RegisterBenchmark(("Reference/" + suffix).c_str(),
                                 [get, content](benchmark::State& state) {
                                     Reference(state, get(), content, Fill::SameRows);
                                 });
    benchmark::RegisterBenchmark(("PlainLoop/" + suffix).c_str(), [get](benchmark::State& state) {
        if (!PlainLoopGivesTheRows(get()))
            return state.SkipWithError("the plain loop does not give the library's rows");
        PlainLoop(state, get());
    });
    if (content != Content::Photo)
        benchmark::RegisterBenchmark(("StoreLimit/" + suffix).c_str(),
                                     [get](benchmark::State& state) {
                                         Reference(state, get(), Content::Flat, Fill::StoreLimit);
                                     });
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* layout : {"1bit", "4planes", "4bit", "8bit", "24bit", "16bit"})
        for (Content content : {Content::Photo, Content::Flat})
            Register(
                layout,
                [layout, content] {
                    return MakeInput(fixture::EncodePcx(ImageOf(layout, content, kWidth, kHeight)),
                                     IdPcx);
                },
                content);
    for (Content content : {Content::Photo, Content::Flat})
        Register(
            "32bit-rgba",
            [content] {
                return MakeInput(
                    fixture::EncodePcx(ImageOf("32bit-rgba", content, kWidth, kHeight)), IdPcx,
                    ExtRgbaRows);
            },
            content);
    for (Content content : {Content::Photo, Content::Flat})
        Register(
            "dcx20x8bit",
            [content] {
                std::vector<fixture::Bytes> pages;
                for (int i = 0; i < kDcxPages; ++i)
                    pages.push_back(
                        fixture::EncodePcx(ImageOf("8bit", content, kWidth, kDcxPageHeight)));
                return MakeInput(fixture::EncodeDcx(pages), IdDcx);
            },
            content);
    Register(
        "dcx20x1bit",
        [] {
            std::vector<fixture::Bytes> pages;
            for (int i = 0; i < kDcxPages; ++i)
                pages.push_back(
                    fixture::EncodePcx(ImageOf("1bit", Content::Fax, kWidth, kDcxPageHeight * 5)));
            return MakeInput(fixture::EncodeDcx(pages), IdDcx);
        },
        Content::Fax);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
