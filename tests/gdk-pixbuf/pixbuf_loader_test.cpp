// The loader module as the desktop uses it: loaded by GdkPixbuf itself from a loaders cache,
// never installed. Every image it gives has the pixels pcxconvert writes for the same file.
// GdkPixbufFormat's fields, to read the module's signature patterns.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/gdk-pixbuf/loader_setup.h"
#include "tests/gdk-pixbuf/pixbuf_pixels.h"
#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/hostile_fixtures.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/rgba_references.h"
#include "tests/kit/sha256.h"

namespace pixbuftest {
namespace {

using fixture::Bytes;
using fixture::PutLe16;
using hosttest::ConvertedImage;
using hosttest::Rgb;
using hosttest::ScratchFolder;

// A sample file, or one built for a delivered depth, with the name it is stored under.
struct Input {
    // Doubles as the file name in a scratch folder and, through TestName, as part of the
    // googletest name, so two inputs of one suite must not share it.
    std::string name;  // with the extension that tells its type
    Bytes file;
};

// Googletest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failure would dump the bytes of the struct instead of the name.
void PrintTo(const Input& input, std::ostream* out) {
    *out << input.name;
}

// Reads through stream buffer iterators, which pass whitespace and newlines on unchanged. The
// stream is not tested, so a path that cannot be opened gives empty Bytes and the failure shows up
// later, in the test that uses them.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The order is part of the contract: tests below take 256-colours.pcx as [1], rgb.pcx as [2] and
// two-pages.dcx as [4], so a new sample belongs at the end.
std::vector<Input> Samples() {
    std::vector<Input> inputs;
    for (const char* name :
         {"16-colours.pcx", "256-colours.pcx", "rgb.pcx", "snapshot.snp", "two-pages.dcx"})
        inputs.push_back(
            {name, ReadFile(std::filesystem::path(PCXFILTER_SOURCE_DIR) / "samples" / name)});
    return inputs;
}

// One file for each depth and kind the filter delivers, 13 x 7 (odd, so rows carry padding).
std::vector<Input> DeliveredDepths() {
    using fixture::EncodePcx;
    using fixture::FromPixels;
    // At one bit a row of 13 pixels fills 13 bits of two bytes and leaves 3 over; as RGB in a
    // pixbuf it takes 39 bytes. A reader that ignores the row stride or the spare bits therefore
    // shifts the rows after the first.
    constexpr int w = 13, h = 7;
    std::vector<Input> inputs;
    inputs.push_back(
        {"one-bit.pcx", EncodePcx(FromPixels(w, h, 1, 1, fixture::PhotoPixels(w, h, 1)))});
    inputs.push_back({"one-bit-snapshot.snp", fixture::EncodeSnapshot(FromPixels(
                                                  w, h, 1, 1, fixture::PhotoPixels(w, h, 1)))});
    fixture::Image sixteen = FromPixels(w, h, 1, 4, fixture::PhotoPixels(w, h, 15));
    // 48 bytes are 16 colours of three bytes. Colour k becomes (15k, 15k + 5, 15k + 10), up to
    // (225, 230, 235) for 15, so no two entries are alike and a wrong index shows as a wrong
    // pixel.
    for (int i = 0; i < 48; ++i) sixteen.headerPalette[i] = uint8_t(i * 5);
    inputs.push_back({"four-bit-palette.pcx", EncodePcx(sixteen)});
    fixture::Image eight = FromPixels(w, h, 8, 1, fixture::PhotoPixels(w, h, 255));
    // The trailer is optional and has to be created before the loop can fill it.
    eight.trailer.emplace();
    // 768 bytes are 256 colours of three bytes, and the values wrap at 256: colour 13 starts at
    // byte 39, so it is (17, 24, 31). The first byte of colour k is 21k modulo 256, which differs
    // for each k because 21 is odd, so the colours stay distinct.
    for (int i = 0; i < 768; ++i) (*eight.trailer)[i] = uint8_t(i * 7);
    inputs.push_back({"eight-bit-palette.pcx", EncodePcx(eight)});
    fixture::Image grey8 = FromPixels(w, h, 8, 1, fixture::PhotoPixels(w, h, 255));
    // This field is what makes the image grey by intent. EveryInput expects no warning for it,
    // while plain.pcx further down, built the same way without setting the field, must come with
    // one.
    grey8.paletteInfo = 2;
    inputs.push_back({"eight-bit-grey.pcx", EncodePcx(grey8)});
    fixture::Image grey4 = FromPixels(w, h, 4, 1, fixture::PhotoPixels(w, h, 15));
    grey4.paletteInfo = 2;
    inputs.push_back({"four-bit-grey.pcx", EncodePcx(grey4)});
    inputs.push_back(
        {"rgb.pcx", EncodePcx(FromPixels(w, h, 8, 3, fixture::PhotoPixels(w, h, 0xFFFFFF)))});
    inputs.push_back({"rgb-snapshot.snp", fixture::EncodeSnapshot(FromPixels(
                                              w, h, 8, 3, fixture::PhotoPixels(w, h, 0xFFFFFF)))});
    return inputs;
}

// Evaluated when googletest registers the parameterised tests, before a fixture's SetUp has run,
// so it must not depend on the loader being set up.
std::vector<Input> AllInputs() {
    std::vector<Input> inputs = Samples();
    for (Input& input : DeliveredDepths()) {
        // Both lists hold an rgb.pcx. The prefix keeps the test names apart, since googletest
        // refuses duplicate names within a suite.
        input.name = "depth-" + input.name;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Googletest allows only letters, digits and underscores in a parameter's name, so
// depth-one-bit.pcx becomes depth_one_bit_pcx. Names that differ in punctuation alone would
// collide.
std::string TestName(const testing::TestParamInfo<Input>& info) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// What pcxconvert writes as PPM for page `page` of the file.
Pixels Pcxconvert(const Input& input, int page = 1) {
    // A folder for this call alone, so an out.ppm from an earlier conversion can never be read as
    // the result of this one.
    ScratchFolder folder;
    folder.Write(input.name, input.file);
    hosttest::ProgramResult run = hosttest::RunPcxconvert(
        {"-q", "--pages", std::to_string(page), "-o", "out.ppm", input.name}, folder.path());
    // Not an ASSERT, because those return without a value and this function has to return pixels.
    // After a failure it still goes on to read out.ppm.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ConvertedImage image = hosttest::ReadNetpbm(folder.Read("out.ppm"));
    return {image.width, image.height, image.pixels};
}

// pcxconvert's one-line reason for a file it cannot convert, or "" when it converts it.
std::string PcxconvertReason(const std::string& name, const Bytes& file) {
    ScratchFolder folder;
    folder.Write(name, file);
    std::filesystem::create_directory(folder / "out");
    hosttest::ProgramResult run =
        hosttest::RunPcxconvert({"-q", "-o", "out/", name}, folder.path());
    // The reason is cut out of the error output by this prefix: for text.pcx, "pcxconvert:
    // text.pcx: " is removed and the rest of that line is kept.
    const std::string prefix = "pcxconvert: " + name + ": ";
    // rfind from position 0 tests whether the output starts with the prefix. A failing run whose
    // output starts otherwise also gives "", so callers must check for an empty reason before
    // comparing with it.
    if (run.exitStatus == 0 || run.err.rfind(prefix, 0) != 0) return "";
    std::string reason = run.err.substr(prefix.size());
    return reason.substr(0, reason.find('\n'));
}

// The sizes are asserted first because the loop indexes both images with the width and height of
// `got`. A failed ASSERT leaves this helper only, at the first differing pixel; the calling test
// carries on.
void ExpectSamePixels(const Pixels& got, const Pixels& expected) {
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const std::size_t i = std::size_t(y) * got.width + x;
            ASSERT_EQ(got.rgb[i], expected.rgb[i]) << "at " << x << ", " << y;
        }
}

class PixbufLoaderTest : public testing::Test {
  protected:
    // Skipping inside SetUp keeps the test body from running at all, so a machine where the loader
    // cannot be set up reports skipped tests instead of failed ones.
    void SetUp() override {
        if (!SetUpLoader()) GTEST_SKIP();
    }
    // Googletest builds a new fixture object for each test, so tests can reuse file names without
    // meeting each other's files.
    ScratchFolder folder_;
};

class EveryInput : public PixbufLoaderTest, public testing::WithParamInterface<Input> {};

TEST_P(EveryInput, NewFromFileGivesThePixelsPcxconvertWrites) {
    folder_.Write(GetParam().name, GetParam().file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((folder_ / GetParam().name).c_str(), &error);
    // The message is evaluated only when the assertion fails, and a failed load has set `error` by
    // then. On success `error` is still null and is not touched.
    ASSERT_NE(pixbuf, nullptr) << error->message;
    ExpectSamePixels(FromPixbuf(pixbuf), Pcxconvert(GetParam()));
    // Pages count from 1, and the option is set for files of a single image too.
    EXPECT_STREQ(gdk_pixbuf_get_option(pixbuf, "page"), "1");
    // Holds because these inputs are complete and have their colours or are marked as grey. A
    // damaged file added to AllInputs would fail here.
    EXPECT_EQ(gdk_pixbuf_get_option(pixbuf, "pcx-warning"), nullptr);
    g_object_unref(pixbuf);
}

// What a viewer sees while the file arrives in chunks.
struct Watched {
    int prepared = 0;
    std::vector<std::pair<int, int>> updates;  // first row, rows
    // Keyed by row. A row reported twice would keep its latest content, which is why repeats are
    // caught from `updates` instead.
    std::map<int, std::vector<Rgb>> rowsWhenUpdated;
};

void OnPrepared(GdkPixbufLoader*, gpointer data) {
    ++static_cast<Watched*>(data)->prepared;
}

// Runs inside the write or close call that decoded the rows. It copies the pixels at that moment,
// since looking at the pixbuf after the load would hide rows that were announced too early and
// filled in later.
void OnUpdated(GdkPixbufLoader* loader, gint x, gint y, gint width, gint height, gpointer data) {
    auto* watched = static_cast<Watched*>(data);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // Updates must be bands of full width: the rows are stored whole below, and
    // ExpectEveryRowUpdatedOnceInOrder follows only first row and count.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, gdk_pixbuf_get_width(pixbuf));
    watched->updates.push_back({y, height});
    // The rows as the viewer would paint them now: they must already be the final ones.
    const Pixels now = FromPixbuf(pixbuf);
    for (int row = y; row < y + height; ++row)
        watched->rowsWhenUpdated[row] =
            std::vector<Rgb>(now.rgb.begin() + std::size_t(row) * now.width,
                             now.rgb.begin() + std::size_t(row + 1) * now.width);
}

// Feeds `file` to a GdkPixbufLoader that finds the module by the content, `chunk` bytes at a
// time. Answers the loader, closed; `closed` tells whether the close succeeded.
GdkPixbufLoader* Feed(const Bytes& file, std::size_t chunk, Watched& watched, GError** error) {
    // The caller owns the loader and must unref it. `watched` has to outlive the feeding, because
    // the handlers keep its address and closing can still emit updates. `chunk` must not be 0, or
    // the loop would never advance, and `error` must point to a null GError.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnPrepared), &watched);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnUpdated), &watched);
    for (std::size_t at = 0; at < file.size(); at += chunk) {
        // The last piece is what remains: 10 bytes in chunks of 7 go in as 7 and 3.
        const std::size_t size = std::min(chunk, file.size() - at);
        if (!gdk_pixbuf_loader_write(loader, file.data() + at, size, error)) break;
    }
    // Closing after a failed write can report an error of its own. Passing null then keeps the
    // first one, since GLib does not allow a GError that is already set to be overwritten.
    gdk_pixbuf_loader_close(loader, *error ? nullptr : error);
    return loader;
}

void ExpectEveryRowUpdatedOnceInOrder(const Watched& watched, int height) {
    EXPECT_EQ(watched.prepared, 1);
    // `next` is the row the coming band must start at. Bands (0, 4) and (4, 6) move it to 10; a
    // gap, a repeat or a band out of order makes `first` differ from it, and a missing tail leaves
    // it below `height`.
    int next = 0;
    for (auto [first, rows] : watched.updates) {
        EXPECT_EQ(first, next) << "bands follow each other";
        EXPECT_GT(rows, 0);
        next = first + rows;
    }
    EXPECT_EQ(next, height) << "the bands cover every row";
}

class InChunks : public PixbufLoaderTest,
                 public testing::WithParamInterface<std::tuple<Input, std::size_t>> {};

TEST_P(InChunks, GivesThePixelsWithPreparedOnceAndEveryRowUpdatedOnceInOrder) {
    const auto& [input, chunk] = GetParam();
    Watched watched;
    GError* error = nullptr;
    GdkPixbufLoader* loader = Feed(input.file, chunk, watched, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    const Pixels expected = Pcxconvert(input);
    // The loader owns this pixbuf, so it is compared before the unref below and not released by
    // itself.
    ExpectSamePixels(FromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader)), expected);
    ExpectEveryRowUpdatedOnceInOrder(watched, expected.height);
    // The final picture is already known to match. This compares the copies taken in OnUpdated,
    // which catches a band announced before its pixels were written.
    for (const auto& [row, rgb] : watched.rowsWhenUpdated)
        ASSERT_TRUE(std::equal(rgb.begin(), rgb.end(),
                               expected.rgb.begin() + std::size_t(row) * expected.width))
            << "row " << row << " was shown before its data had arrived";
    g_object_unref(loader);
}

// The relevance of the module's best signature pattern for a file starting with `head`, by
// GdkPixbuf's rules for a pattern's mask: ' ' the byte equals, '!' it differs, 'x' any byte,
// 'z' zero, 'n' not zero.
int SignatureRelevance(const Bytes& head) {
    GdkPixbufFormat* ours = nullptr;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f != nullptr; f = f->next)
        if (std::string(static_cast<GdkPixbufFormat*>(f->data)->name) == "pcxfilter")
            ours = static_cast<GdkPixbufFormat*>(f->data);
    // Frees the list nodes only. The formats belong to GdkPixbuf, so `ours` stays valid
    // afterwards.
    g_slist_free(formats);
    EXPECT_NE(ours, nullptr) << "GdkPixbuf does not know the module";
    if (ours == nullptr) return 0;
    int best = 0;
    // The pattern table ends at an entry with a null prefix. The highest relevance among the
    // matching patterns wins, and 0 means that none matched.
    for (const GdkPixbufModulePattern* p = ours->signature; p->prefix != nullptr; ++p) {
        bool matches = true;
        for (std::size_t i = 0; p->prefix[i] != 0 && matches; ++i) {
            // A missing mask, or one that ends before its prefix, counts as ' ', an exact match.
            // The prefix is a C string and ends at its first zero, so a zero byte in a file can be
            // asked for only through mask 'z' over some non-zero placeholder.
            const char mask = p->mask != nullptr && p->mask[i] != 0 ? p->mask[i] : ' ';
            // Past the end of a short head the byte is -1, which equals no wanted value and is
            // neither zero nor above zero. Masks ' ', 'z' and 'n' thus fail there, while '!' and
            // 'x' still match.
            const int byte = i < head.size() ? head[i] : -1;
            const auto wanted = static_cast<uint8_t>(p->prefix[i]);
            matches = (mask == ' ' && byte == wanted) || (mask == '!' && byte != wanted) ||
                      mask == 'x' || (mask == 'z' && byte == 0) || (mask == 'n' && byte > 0);
        }
        if (matches) best = std::max(best, p->relevance);
    }
    return best;
}

// The MIME type the desktop gives a file by its content alone.
std::string MimeTypeByContent(const Bytes& file) {
    gboolean uncertain = FALSE;
    // No file name is passed, so the extension cannot help the guess. An uncertain answer is
    // replaced by a word that equals no MIME type, which makes the comparison fail visibly.
    gchar* type = g_content_type_guess(nullptr, file.data(), file.size(), &uncertain);
    std::string name = uncertain ? "uncertain" : type;
    g_free(type);
    return name;
}

TEST_P(EveryInput, IsRecognisedByItsFirstBytes) {
    const Input& input = GetParam();
    const int relevance = SignatureRelevance(input.file);
    // Cuts after the last dot: two-pages.dcx gives dcx. An input with an extension missing from
    // the map below makes at() throw, so a new file type needs an entry there.
    const std::string extension = input.name.substr(input.name.rfind('.') + 1);
    const std::map<std::string, std::string> mimeTypes = {{"pcx", "image/vnd.zbrush.pcx"},
                                                          {"dcx", "image/x-dcx"},
                                                          {"snp", "image/x-ami-pro-snapshot"}};
    // Snapshot files are held to a lower bar than PCX and DCX, so their pattern may be a weaker
    // claim on a file.
    EXPECT_GE(relevance, extension == "snp" ? 30 : 100);
    EXPECT_EQ(MimeTypeByContent(input.file), mimeTypes.at(extension));
}

TEST_F(PixbufLoaderTest, OtherFilesAreNotTakenForOurs) {
    const std::vector<Bytes> others = {
        fixture::FromHex("89 50 4e 47 0d 0a 1a 0a"),  // PNG
        fixture::FromHex("ff d8 ff e0 00 10 4a 46"),  // JPEG
        fixture::FromHex("42 4d 36 00 00 00 00 00"),  // BMP
        Bytes{'\n', 'h', 'e', 'l', 'l', 'o'},         // text that starts with a newline
        Bytes{'h', 'e', 'l', 'l', 'o'},
    };
    // The text starting with a newline is the near miss: '\n' is 0x0A, the byte a PCX header
    // begins with, so a pattern on that byte alone would claim it.
    for (const Bytes& head : others) EXPECT_EQ(SignatureRelevance(head), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EveryInput, testing::ValuesIn(AllInputs()), TestName);

// Crosses 13 inputs with three chunk sizes, 39 tests. One byte stops the decoder at each possible
// place, 7 cuts across rows and header fields at shifting offsets, and 65536 hands over a small
// file in one write.
INSTANTIATE_TEST_SUITE_P(Inputs, InChunks,
                         testing::Combine(testing::ValuesIn(AllInputs()),
                                          testing::Values(1, 7, 65536)),
                         [](const testing::TestParamInfo<std::tuple<Input, std::size_t>>& info) {
                             // TestName wants a parameter info of its own, so one is built from
                             // the input half of the tuple. The chunk size makes the name unique:
                             // rgb_pcx_by_7.
                             return TestName({std::get<0>(info.param), info.index}) + "_by_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(PixbufLoaderTest, RowsAppearWhileTheFileArrives) {
    const Bytes file = Samples()[2].file;  // rgb.pcx, 160 x 120
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    Watched watched;
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnPrepared), &watched);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnUpdated), &watched);
    // Half the file and no close yet, so what has been announced by now comes from these bytes
    // alone.
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, file.data(), file.size() / 2, &error));
    EXPECT_EQ(watched.prepared, 1);
    ASSERT_FALSE(watched.updates.empty());
    // The last band's first row plus its count is the number of rows shown so far. The limits are
    // loose because the share of rows in half the bytes depends on how well each row compressed.
    const int rowsShown = watched.updates.back().first + watched.updates.back().second;
    EXPECT_GT(rowsShown, 10);
    EXPECT_LT(rowsShown, 120);
    // The second write starts at the same rounded-down middle, so an odd size loses no byte: 101
    // splits into 50 and 51.
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, file.data() + file.size() / 2,
                                        file.size() - file.size() / 2, &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error));
    ExpectEveryRowUpdatedOnceInOrder(watched, 120);
    g_object_unref(loader);
}

TEST_F(PixbufLoaderTest, AFileLargerThanTheBytesTheLoaderKeepsGivesThePixels) {
    // 400 x 300 in 24 bits, about 360 KB: the loader gives back the bytes of rows it decoded.
    const Input big{"big.pcx", fixture::EncodePcx(fixture::FromPixels(
                                   400, 300, 8, 3, fixture::PhotoPixels(400, 300, 0xFFFFFF)))};
    // The encoded size depends on how the pixels compress. This stops the test if the file ever
    // becomes too small to make its point.
    ASSERT_GT(big.file.size(), 256u * 1024);
    const Pixels expected = Pcxconvert(big);
    // Both sizes are well below the file's, so it arrives in several writes and rows are decoded
    // between them.
    for (std::size_t chunk : {std::size_t(4096), std::size_t(65536)}) {
        Watched watched;
        GError* error = nullptr;
        GdkPixbufLoader* loader = Feed(big.file, chunk, watched, &error);
        ASSERT_EQ(error, nullptr) << error->message;
        ExpectSamePixels(FromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader)), expected);
        ExpectEveryRowUpdatedOnceInOrder(watched, 300);
        g_object_unref(loader);
    }
}

TEST_F(PixbufLoaderTest, AnEightBitPaletteImageIsSizedAtOnceAndDrawnWhenItsColoursHaveCome) {
    const Bytes file = Samples()[1].file;  // 256-colours.pcx: the colours are its last bytes
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    Watched watched;
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnPrepared), &watched);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnUpdated), &watched);
    // Holds back a single byte, the last of the last colour. The size comes from the header and is
    // announced already, but an incomplete palette must not be used for even one row.
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, file.data(), file.size() - 1, &error));
    EXPECT_EQ(watched.prepared, 1);
    EXPECT_TRUE(watched.updates.empty()) << "no row is drawn with colours not yet read";
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, &file.back(), 1, &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error));
    ExpectEveryRowUpdatedOnceInOrder(watched, 120);
    ExpectSamePixels(FromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader)), Pcxconvert(Samples()[1]));
    g_object_unref(loader);
}

TEST_F(PixbufLoaderTest, TheSizeAloneIsReadWithoutTheRows) {
    const Input dcx = Samples()[4];
    folder_.Write(dcx.name, dcx.file);
    int width = 0, height = 0;
    GdkPixbufFormat* format =
        gdk_pixbuf_get_file_info((folder_ / dcx.name).c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    // This call returns a copy to be freed with g_free, whereas `format` itself belongs to
    // GdkPixbuf and is left alone.
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pcxfilter");
    g_free(name);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
}

TEST_F(PixbufLoaderTest, AFileThatEndsEarlyKeepsThePaddedRowsAndWarns) {
    // Keeps the 128-byte PCX header and 3000 bytes of row data, far too few for 160 x 120 in 24
    // bits, which is 57600 bytes before compression.
    const Bytes file = fixture::Truncate(Samples()[2].file, 128 + 3000);
    auto expectWarning = [](GdkPixbuf* pixbuf) {
        const char* warning = gdk_pixbuf_get_option(pixbuf, "pcx-warning");
        ASSERT_NE(warning, nullptr);
        // The row where the data stop is left open; only the wording around it and the total of
        // 120 are fixed.
        EXPECT_THAT(warning, testing::HasSubstr("the data end at row "));
        EXPECT_THAT(warning, testing::HasSubstr(" of 120"));
    };
    // Incrementally: the load succeeds, as a viewer or a thumbnailer needs it to.
    Watched watched;
    GError* error = nullptr;
    GdkPixbufLoader* loader = Feed(file, 4096, watched, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 120);
    expectWarning(pixbuf);
    // Rows without data are announced as well, so a viewer repaints the whole height and not just
    // the part that was read.
    ExpectEveryRowUpdatedOnceInOrder(watched, 120);
    g_object_unref(loader);

    // The same file at once: the image, and the warning as an option.
    folder_.Write("cut.pcx", file);
    pixbuf = gdk_pixbuf_new_from_file((folder_ / "cut.pcx").c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    expectWarning(pixbuf);
    // Unlike the loader's pixbuf above, which went with the loader, this one belongs to the test.
    g_object_unref(pixbuf);
}

TEST_F(PixbufLoaderTest, APageWithoutItsColoursIsShownInGreyWithPcxconvertsWarning) {
    // 8 bits in one plane and no colours after the rows, as several writers leave them.
    const Input plain{"plain.pcx", fixture::EncodePcx(fixture::FromPixels(
                                       13, 7, 8, 1, fixture::PhotoPixels(13, 7, 255)))};
    folder_.Write(plain.name, plain.file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((folder_ / plain.name).c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    ExpectSamePixels(FromPixbuf(pixbuf), Pcxconvert(plain));
    EXPECT_STREQ(gdk_pixbuf_get_option(pixbuf, "pcx-warning"),
                 "no palette colours received: written as grey levels");
    g_object_unref(pixbuf);
    // Run directly because the Pcxconvert helper returns pixels only and passes -q; here the error
    // output is what has to be compared with the pixbuf's option.
    const hosttest::ProgramResult converted =
        hosttest::RunPcxconvert({"-o", "plain.ppm", plain.name}, folder_.path());
    EXPECT_EQ(converted.exitStatus, 0);
    EXPECT_THAT(converted.err,
                testing::HasSubstr("no palette colours received: written as grey levels"));
}

TEST_F(PixbufLoaderTest, EveryPageOfADcxIsAFrameAndThePagesAreCounted) {
    const Input dcx = Samples()[4];  // two-pages.dcx
    folder_.Write(dcx.name, dcx.file);
    GError* error = nullptr;
    GdkPixbuf* first = gdk_pixbuf_new_from_file((folder_ / dcx.name).c_str(), &error);
    ASSERT_NE(first, nullptr) << error->message;
    EXPECT_STREQ(gdk_pixbuf_get_option(first, "pages"), "2");
    EXPECT_STREQ(gdk_pixbuf_get_option(first, "multipage"), "yes");
    g_object_unref(first);

    GdkPixbufAnimation* pages =
        gdk_pixbuf_animation_new_from_file((folder_ / dcx.name).c_str(), &error);
    ASSERT_NE(pages, nullptr) << error->message;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal start{0, 0};
    GdkPixbufAnimationIter* frames = gdk_pixbuf_animation_get_iter(pages, &start);
    ExpectSamePixels(FromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(frames)), Pcxconvert(dcx, 1));
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(frames);
    // GdkPixbuf uses -1 for a frame that stays forever. The first page must have a real delay, or
    // the second would never be reached.
    ASSERT_GT(delay, 0);
    // The delay is in milliseconds and is split into seconds and microseconds: 1500 gives 1 and
    // 500000.
    GTimeVal next{delay / 1000, (delay % 1000) * 1000};
    gdk_pixbuf_animation_iter_advance(frames, &next);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GdkPixbuf* second = gdk_pixbuf_animation_iter_get_pixbuf(frames);
    ExpectSamePixels(FromPixbuf(second), Pcxconvert(dcx, 2));
    EXPECT_STREQ(gdk_pixbuf_get_option(second, "page"), "2");
    EXPECT_STREQ(gdk_pixbuf_get_option(second, "pages"), "2");
    g_object_unref(frames);
    g_object_unref(pages);
}

// The R, G, B, A bytes of a pixbuf with alpha, top row first.
Bytes RgbaOf(GdkPixbuf* pixbuf) {
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    Bytes rgba;
    const int width = gdk_pixbuf_get_width(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    // Copies width * 4 bytes of each row and leaves out the padding up to the stride, so the
    // digest covers pixels alone. The fixed 4 is why alpha is checked first.
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        rgba.insert(rgba.end(), bytes + std::size_t(y) * stride,
                    bytes + std::size_t(y) * stride + std::size_t(width) * 4);
    return rgba;
}

// Pages of 4 planes of 8 bits give pixbufs with alpha, of ImageMagick's pixels: a PCX file read
// whole and fed a few bytes at a time, every page of a DCX file as a frame.
TEST_F(PixbufLoaderTest, RgbaPagesGiveImageMagicksPixelsWithTheirAlpha) {
    const std::vector<kit::RgbaReference> references = kit::RgbaReferences(PCXFILTER_CORPUS_DIR);
    if (references.empty()) GTEST_SKIP() << "the corpus is not at " << PCXFILTER_CORPUS_DIR;
    std::map<std::string, std::vector<kit::RgbaReference>> files;
    for (const kit::RgbaReference& ref : references)
        if (!ref.hostile) files[ref.file].push_back(ref);
    int pages = 0;
    for (const auto& [name, refs] : files) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(std::filesystem::path(PCXFILTER_CORPUS_DIR) / name);
        // More than one reference means a multi-page file. The names are reused from file to file,
        // each write replacing the one before.
        const std::string stored = refs.size() > 1 ? "pages.dcx" : "page.pcx";
        folder_.Write(stored, file);
        GError* error = nullptr;
        if (refs.size() == 1) {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((folder_ / stored).c_str(), &error);
            ASSERT_NE(pixbuf, nullptr) << error->message;
            EXPECT_EQ(kit::Sha256Hex(RgbaOf(pixbuf)), refs[0].rgbaSha);
            g_object_unref(pixbuf);
            Watched watched;
            // 61 is odd and no multiple of 4, so writes end in the middle of rows and samples.
            GdkPixbufLoader* loader = Feed(file, 61, watched, &error);
            ASSERT_EQ(error, nullptr) << error->message;
            EXPECT_EQ(kit::Sha256Hex(RgbaOf(gdk_pixbuf_loader_get_pixbuf(loader))),
                      refs[0].rgbaSha);
            g_object_unref(loader);
            ++pages;
            continue;
        }
        GdkPixbufAnimation* animation =
            gdk_pixbuf_animation_new_from_file((folder_ / stored).c_str(), &error);
        ASSERT_NE(animation, nullptr) << error->message;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal at{0, 0};
        GdkPixbufAnimationIter* frames = gdk_pixbuf_animation_get_iter(animation, &at);
        for (const kit::RgbaReference& ref : refs) {
            GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(frames);
            // References count pages from 0, the option from 1.
            EXPECT_STREQ(gdk_pixbuf_get_option(frame, "page"),
                         std::to_string(ref.page + 1).c_str());
            EXPECT_EQ(gdk_pixbuf_get_width(frame), ref.width);
            EXPECT_EQ(kit::Sha256Hex(RgbaOf(frame)), ref.rgbaSha) << "page " << ref.page + 1;
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(frames);
            at.tv_sec += delay / 1000;
            at.tv_usec += (delay % 1000) * 1000;
            gdk_pixbuf_animation_iter_advance(frames, &at);
            ++pages;
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(frames);
        g_object_unref(animation);
    }
    // Pins the total, so a shortened reference list fails instead of passing on fewer pages.
    EXPECT_EQ(pages, 2 + 70);
}

// Loads `file` through the module by name, whatever its content, `chunk` bytes at a time;
// answers the error message, or "" when it loaded.
std::string LoadByType(const Bytes& file, std::size_t chunk = SIZE_MAX) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcxfilter", &error);
    EXPECT_NE(loader, nullptr);
    if (loader == nullptr) return "no loader";
    bool written = true;
    // With the default SIZE_MAX the first write takes the whole file and `at` then lies beyond its
    // end. An empty file is never written, so its error has to come from the close.
    for (std::size_t at = 0; written && at < file.size(); at += chunk)
        written = gdk_pixbuf_loader_write(loader, file.data() + at,
                                          std::min(chunk, file.size() - at), &error);
    // If a write failed, its error is kept and the close gets null.
    gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    std::string message = error ? error->message : "";
    g_clear_error(&error);
    // Checked after failures too, since an image may have been prepared before the error came. The
    // pixbuf is null when none was.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        EXPECT_LE(gdk_pixbuf_get_width(pixbuf), 32767);
        EXPECT_LE(gdk_pixbuf_get_height(pixbuf), 32767);
    }
    g_object_unref(loader);
    return message;
}

TEST_F(PixbufLoaderTest, FailuresGiveTheReasonPcxconvertPrints) {
    const std::vector<Input> failing = {
        {"text.pcx", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty.pcx", {}},
        {"planes-5.pcx",
         [] {
             Bytes file =
                 fixture::EncodePcx(fixture::FromPixels(8, 2, 1, 1, std::vector<uint32_t>(16)));
             // Starts from a valid 8 x 2 image and changes only the plane count, so nothing else
             // in the header can be the cause of the refusal.
             file[hostile::pcx::kPlanes] = 5;
             return file;
         }()},
    };
    for (const Input& input : failing) {
        const std::string reason = PcxconvertReason(input.name, input.file);
        // LoadByType gives "" for success, so an empty reason here would let a file that loads
        // pass the comparison below.
        ASSERT_NE(reason, "") << input.name;
        EXPECT_EQ(LoadByType(input.file), reason) << input.name;
    }
}

class HostileFile : public PixbufLoaderTest,
                    public testing::WithParamInterface<const hostile::Case*> {};

const std::vector<hostile::Case>& HostileTable() {
    // Static, because the test parameters are pointers into this vector and are used long after
    // registration.
    static const std::vector<hostile::Case> cases = hostile::Cases();
    return cases;
}

std::vector<const hostile::Case*> HostileCases() {
    std::vector<const hostile::Case*> cases;
    for (const hostile::Case& c : HostileTable()) cases.push_back(&c);
    return cases;
}

TEST_P(HostileFile, GivesAnErrorOrABoundedImage) {
    const hostile::Case& c = *GetParam();
    SCOPED_TRACE(c.attacks);
    // Whole, and a byte at a time, the loader pausing after every row it can decode.
    const std::string whole = LoadByType(c.file);
    // How the bytes are cut must not change the outcome: the same message, or none both times.
    EXPECT_EQ(LoadByType(c.file, 1), whole);
    // Other cases may load or fail; for them the size limits inside LoadByType and the equality
    // above are the checks.
    if (c.Refused()) {
        EXPECT_NE(whole, "") << "a refused header is an error";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<const hostile::Case*>& info) {
                             // Used as it stands, so the names in the table must be unique and
                             // made of letters, digits and underscores.
                             return info.param->name;
                         });

TEST_F(PixbufLoaderTest, APageTooLargeToShowIsRefusedBeforeAnythingIsAllocated) {
    // A one-bit Snapshot header announcing 32767 x 32767 pixels, and one byte of data.
    Bytes file = fixture::EncodeSnapshot(fixture::FromPixels(1, 1, 1, 1, {1}, 1));
    PutLe16(file, hostile::snapshot::kWidth, 32767);
    PutLe16(file, hostile::snapshot::kHeight, 32767);
    // 4096 bytes hold 32768 bits, enough for 32767 pixels, so the row length is consistent with
    // the width and the size alone is left to object to. As RGB the image would need about 3.2 GB.
    PutLe16(file, hostile::snapshot::kBytesPerLine, 4096);
    EXPECT_THAT(LoadByType(file), testing::HasSubstr("32767 x 32767 pixels"));
}

TEST_F(PixbufLoaderTest, HostileCorpusFilesGiveAnErrorOrABoundedImage) {
    const std::filesystem::path corpus = PCXFILTER_CORPUS_DIR;
    const std::vector<std::string> names = {"real/pillow_01r_00.pcx",
                                            "real/pillow_ossfuzz-4836216264589312.pcx",
                                            "real/sail_TALOS-2025-2217.pcx"};
    if (!std::filesystem::exists(corpus / names.front()))
        GTEST_SKIP() << "the corpus is not at " << corpus;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The message is ignored, as either outcome is accepted. What counts is that the call
        // returns and that an image, if there is one, keeps within LoadByType's limits.
        LoadByType(ReadFile(corpus / name));
    }
}

TEST_F(PixbufLoaderTest, TheThumbnailerMakesAThumbnailOfTheRightSizeAndColours) {
    // 256 x 128: the left half red, the right half blue.
    std::vector<uint32_t> pixels(256 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) pixels[y * 256 + x] = x < 128 ? 1 : 2;
    fixture::Image image = fixture::FromPixels(256, 128, 1, 4, pixels);
    // Each colour takes three bytes, so colour 1 starts at 3 with its red, and colour 2 starts at
    // 6 with its blue at 8.
    image.headerPalette[3] = 255;      // 1: red
    image.headerPalette[6 + 2] = 255;  // 2: blue
    folder_.Write("halves.pcx", fixture::EncodePcx(image));
    // 128 is the limit for the longer side: 256 x 128 is halved to 128 x 64. The paths are quoted
    // because they become part of a command line.
    ASSERT_EQ(RunTool("gdk-pixbuf-thumbnailer -s 128 " + Quoted(folder_ / "halves.pcx") + " " +
                      Quoted(folder_ / "thumb.png")),
              0);
    ConvertedImage thumb = hosttest::ReadPng(folder_.Read("thumb.png"));
    ASSERT_EQ(thumb.width, 128);
    ASSERT_EQ(thumb.height, 64);
    // Row 32, columns 16 and 112, come from source columns near 32 and 224. Both lie far from the
    // colour edge at column 64 of the thumbnail, where scaling may blend red and blue.
    EXPECT_EQ(thumb.pixels[32 * 128 + 16], (Rgb{255, 0, 0}));
    EXPECT_EQ(thumb.pixels[32 * 128 + 112], (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace pixbuftest
