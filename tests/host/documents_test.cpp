// pcxconvert writing PDF and TIFF documents, read back by poppler, qpdf and Pillow: every page
// of every corpus file and sample gives the pixels of its PNG, in order; a page's size and
// resolution follow the header (or --dpi); one document an input, one a page with %d, one for
// all inputs with --join; a damaged page is written and reported, a failed input leaves no
// document.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/document_readers.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// The exit statuses the tests expect of pcxconvert. kFailed does not mean that nothing was
// written: a damaged page, or one failed input among joined ones, gives it beside a finished
// document. kUsage is for a command line refused as a whole, such as several inputs to one
// document without --join.
constexpr int kConverted = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const std::filesystem::path kCorpus = PCXFILTER_CORPUS_DIR;
const std::filesystem::path kSamples = PCXFILTER_SAMPLES_DIR;

// Searches both roots with their subfolders. Extensions are compared as they are spelt, so a name
// ending in .PCX is not picked up.
std::vector<std::filesystem::path> CorpusAndSamples() {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& root : {kCorpus, kSamples}) {
        // The directory iterator throws on a folder that does not exist; skipping it lets the
        // tests run with only one of the two roots present.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".pcx" || extension == ".dcx" || extension == ".snp")
                files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting gives the same order of files on every
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// The PNG pages pcxconvert wrote for `input` as page-N.png in `folder`, in order.
std::vector<ConvertedImage> PngPages(const ScratchFolder& folder) {
    // Counts up from page-1.png and stops at the first number without a file, so pages after a gap
    // would not be returned. The folder must hold no page files of an earlier input.
    std::vector<ConvertedImage> pages;
    for (int page = 1; std::filesystem::exists(folder / ("page-" + std::to_string(page) + ".png"));
         ++page)
        pages.push_back(ReadPng(folder.Read("page-" + std::to_string(page) + ".png")));
    return pages;
}

// A one-bit page of `width` x 40 with the given header resolution.
fixture::Bytes OneBitPage(int width, int hRes, int vRes) {
    std::vector<uint32_t> pixels(width * 40);
    // Runs of 7 pixels along the whole image, shifted by the row number, so that rows differ. At
    // width 10, pixels 0 to 6 are set (0 + 0), pixel 10 is not (1 + 1 = 2), and pixel 14 is again
    // (2 + 1 = 3).
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 7 + i / width) % 3 == 0;
    fixture::Image image = fixture::FromPixels(width, 40, 1, 1, pixels);
    image.hRes = int16_t(hRes);
    image.vRes = int16_t(vRes);
    return fixture::EncodePcx(image);
}

// The PNG run is the reference for each file: the PDF and TIFF runs must end with its exit status
// and give its pages. That status is not itself required to be 0, so files that fail or are
// damaged can stay in the corpus.
TEST(PcxconvertDocuments, EveryPageOfTheCorpusAndSamplesIsItsPngInPdfAndTiff) {
    const std::vector<std::filesystem::path> files = CorpusAndSamples();
    // Without this, an empty or wrongly configured corpus folder would leave the loop nothing to
    // check.
    ASSERT_GT(files.size(), 10u);
    int documents = 0;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        ScratchFolder folder;
        ProgramResult png =
            RunPcxconvert({"-q", "-o", "page-%d.png", file.string()}, folder.path());
        const std::vector<ConvertedImage> pages = PngPages(folder);
        for (const char* name : {"out.pdf", "out.tif"}) {
            SCOPED_TRACE(name);
            ProgramResult result = RunPcxconvert({"-q", "-o", name, file.string()}, folder.path());
            EXPECT_EQ(result.exitStatus, png.exitStatus);
            // A document holds an RGBA page's colour, and says so.
            const bool alpha = !pages.empty() && !pages[0].alpha.empty();
            // The notice about alpha is extra to what the PNG run prints, so only its phrase is
            // looked for. For other files both runs must print exactly the same.
            if (alpha) {
                EXPECT_NE(result.err.find("holds no alpha"), std::string::npos);
            } else {
                EXPECT_EQ(result.err, png.err);
            }
            // No PNG page means the input gave nothing to write, so the document must not exist
            // either. The file is then skipped, since there is nothing to read back, and does not
            // count below.
            if (pages.empty()) {
                EXPECT_FALSE(std::filesystem::exists(folder / name));
                continue;
            }
            const bool pdf = std::string(name) == "out.pdf";
            const ReadDocument read = pdf ? ReadPdf(folder / name, folder.path())
                                          : ReadTiff(folder / name, folder.path());
            // Only the PDF reader has a check to report; for a TIFF this compares the field's
            // empty default.
            EXPECT_EQ(read.checkProblem, "");
            // Both the reader's own count and the number of pages read back must agree with the
            // PNGs; these are ASSERTs because the loop indexes both lists together.
            ASSERT_EQ(read.pageCount, int(pages.size()));
            ASSERT_EQ(read.pages.size(), pages.size());
            for (std::size_t i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE("page " + std::to_string(i + 1));
                EXPECT_EQ(read.pages[i].image.width, pages[i].width);
                EXPECT_EQ(read.pages[i].image.height, pages[i].height);
                EXPECT_TRUE(read.pages[i].image.pixels == pages[i].pixels);
                // The expected coding follows from how the PNG was stored, so a page written as a
                // 1-bit PNG must be fax-coded in both documents.
                const bool oneBit = pages[i].layout == "png 1-bit grey";
                EXPECT_EQ(read.pages[i].coding, oneBit ? (pdf ? "ccitt" : "group4")
                                                       : (pdf ? "image" : "tiff_adobe_deflate"));
                if (pdf) {  // the pixels cover the page at their resolution
                    EXPECT_NEAR(read.pages[i].widthPoints * read.pages[i].dpiX / 72, pages[i].width,
                                0.5);
                }
            }
            ++documents;
        }
    }
    // Each input with pages adds two, one for each format, so passing 20 takes at least 11 such
    // inputs.
    EXPECT_GT(documents, 20);
}

// The header's resolution counts only if both directions lie in 50 to 2400; one value outside, as
// in 49 x 200, turns both into 72. --dpi wins even over a usable header, and a single number sets
// both directions.
TEST(PcxconvertDocuments, PageSizeFollowsTheHeaderResolutionInRangeElse72OrDpi) {
    struct Case {
        int hRes, vRes;
        std::vector<std::string> options;
        double dpiX, dpiY;
    };
    const Case cases[] = {
        {200, 200, {}, 200, 200},
        {204, 196, {}, 204, 196},
        {50, 2400, {}, 50, 2400},
        {49, 200, {}, 72, 72},
        {200, 2401, {}, 72, 72},
        {0, 0, {}, 72, 72},
        {-300, -300, {}, 72, 72},
        {204, 196, {"--dpi", "300"}, 300, 300},
        {0, 0, {"--dpi", "300x150"}, 300, 150},
    };
    // One folder serves all cases, so from the second case on each run must replace the output of
    // the one before.
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hRes) + " x " + std::to_string(c.vRes));
        // 1728 pixels: a fax line, 8.47 inches at 204 dpi.
        folder.Write("fax.pcx", OneBitPage(1728, c.hRes, c.vRes));
        std::vector<std::string> arguments = c.options;
        for (const char* name : {"fax.pdf", "fax.tif", "fax.png"}) {
            std::vector<std::string> run = arguments;
            run.insert(run.end(), {"-q", "-o", name, "fax.pcx"});
            ASSERT_EQ(RunPcxconvert(run, folder.path()).exitStatus, kConverted);
        }
        const ReadDocument pdf = ReadPdf(folder / "fax.pdf", folder.path());
        ASSERT_EQ(pdf.pages.size(), 1u);
        // At 204 x 196 dpi the page is 1728 * 72 / 204 = 609.88 points wide and 40 * 72 / 196 =
        // 14.69 high.
        EXPECT_NEAR(pdf.pages[0].widthPoints, 1728 * 72 / c.dpiX, 0.01);
        EXPECT_NEAR(pdf.pages[0].heightPoints, 40 * 72 / c.dpiY, 0.01);
        const ReadDocument tiff = ReadTiff(folder / "fax.tif", folder.path());
        ASSERT_EQ(tiff.pages.size(), 1u);
        EXPECT_NEAR(tiff.pages[0].dpiX, c.dpiX, 0.01);
        EXPECT_NEAR(tiff.pages[0].dpiY, c.dpiY, 0.01);

        std::vector<std::string> info = arguments;
        info.insert(info.end(), {"--json", "fax.pcx"});
        // --json must report the resolution in effect, after the fallback or --dpi, not the raw
        // header values. It is matched as text, as in "dpi": [204, 196].
        EXPECT_NE(RunPcxconvert(info, folder.path())
                      .out.find("\"dpi\": [" + std::to_string(int(c.dpiX)) + ", " +
                                std::to_string(int(c.dpiY)) + "]"),
                  std::string::npos);
    }
}

TEST(PcxconvertDocuments, OneDocumentAnInputOneAPageWithPatternOneForAllWithJoin) {
    ScratchFolder folder;
    folder.Write("a.dcx", fixture::EncodeDcx({OneBitPage(10, 200, 200), OneBitPage(11, 200, 200),
                                              OneBitPage(12, 200, 200)}));
    folder.Write("b.pcx", OneBitPage(20, 200, 200));
    // Every page made here has its own width, so the list of widths shows which pages a document
    // holds and in what order. The loop binds to a member of the returned temporary, which keeps
    // the whole ReadDocument alive until it ends.
    auto widths = [&](const std::string& name) {
        std::vector<int> found;
        for (const DocumentPage& page : ReadPdf(folder / name, folder.path()).pages)
            found.push_back(page.image.width);
        return found;
    };
    // Beside the input: a.pdf, every page.
    ASSERT_EQ(RunPcxconvert({"-q", "--format", "pdf", "a.dcx"}, folder.path()).exitStatus,
              kConverted);
    EXPECT_EQ(widths("a.pdf"), (std::vector<int>{10, 11, 12}));
    // The list 3,1 chooses pages but does not reorder them: page 1 (width 10) still comes before
    // page 3 (width 12).
    ASSERT_EQ(RunPcxconvert({"-q", "--pages", "3,1", "-o", "chosen.pdf", "a.dcx"}, folder.path())
                  .exitStatus,
              kConverted);
    EXPECT_EQ(widths("chosen.pdf"), (std::vector<int>{10, 12}));
    ASSERT_EQ(RunPcxconvert({"-q", "-o", "one-%d.pdf", "a.dcx"}, folder.path()).exitStatus,
              kConverted);
    EXPECT_EQ(widths("one-1.pdf"), std::vector<int>{10});
    EXPECT_EQ(widths("one-3.pdf"), std::vector<int>{12});

    for (const char* output : {"all.pdf", "-"}) {
        ProgramResult refused =
            RunPcxconvert({"-q", "--format", "pdf", "-o", output, "b.pcx", "a.dcx"}, folder.path());
        EXPECT_EQ(refused.exitStatus, kUsage);
        EXPECT_NE(refused.err.find("--join"), std::string::npos) << refused.err;
    }
    // With four threads the pages must still follow the command line: b.pcx first, then a.dcx in
    // its own order.
    ASSERT_EQ(
        RunPcxconvert({"-q", "-j", "4", "--join", "-o", "all.pdf", "b.pcx", "a.dcx"}, folder.path())
            .exitStatus,
        kConverted);
    EXPECT_EQ(widths("all.pdf"), (std::vector<int>{20, 10, 11, 12}));
    ASSERT_EQ(RunPcxconvert({"-q", "--join", "-o", "all.tif", "a.dcx", "b.pcx"}, folder.path())
                  .exitStatus,
              kConverted);
    EXPECT_EQ(ReadTiff(folder / "all.tif", folder.path()).pages.size(), 4u);
    // An input that fails adds nothing; the others are still joined, with exit status 1.
    folder.Write("text.txt", {'x'});
    // The bad input stands between two good ones, so the join has to carry on past it.
    ProgramResult partly = RunPcxconvert(
        {"-q", "--join", "-o", "some.pdf", "b.pcx", "text.txt", "a.dcx"}, folder.path());
    EXPECT_EQ(partly.exitStatus, kFailed);
    EXPECT_EQ(partly.err, "pcxconvert: text.txt: not a PCX, DCX or Snapshot file\n");
    EXPECT_EQ(widths("some.pdf"), (std::vector<int>{20, 10, 11, 12}));
    // The output is also the last input. It must be refused and b.pcx left byte for byte as it
    // was, which is checked by building the same page again.
    ProgramResult intoInput = RunPcxconvert(
        {"-q", "--join", "--format", "pdf", "-o", "b.pcx", "a.dcx", "b.pcx"}, folder.path());
    EXPECT_EQ(intoInput.exitStatus, kFailed);
    EXPECT_EQ(intoInput.err, "pcxconvert: will not write b.pcx: it is an input file\n");
    EXPECT_EQ(folder.Read("b.pcx"), OneBitPage(20, 200, 200));

    // To standard output, as one stream; TIFF through a scratch file, since standard output
    // is open for writing only.
    for (const char* format : {"pdf", "tiff"}) {
        // Each format starts from an empty file, so nothing of the PDF is left when the TIFF is
        // read.
        folder.Write("out", {});
        ASSERT_EQ(
            RunPcxconvertWritingTo((folder / "out").string(),
                                   {"-q", "--format", format, "-o", "-", "a.dcx"}, folder.path())
                .exitStatus,
            kConverted);
        const ReadDocument read = std::string(format) == "pdf"
                                      ? ReadPdf(folder / "out", folder.path())
                                      : ReadTiff(folder / "out", folder.path());
        EXPECT_EQ(read.pages.size(), 3u);
    }
}

TEST(PcxconvertDocuments, DamagedPageIsWrittenAndReportedAFailedInputLeavesNoDocument) {
    ScratchFolder folder;
    const fixture::Bytes whole = OneBitPage(64, 200, 200);
    // The second page keeps its 128-byte header and 100 bytes of coded rows, so it can be opened
    // but its data stop partway. As the last page, it leaves no later page's bytes to be read in
    // their place.
    fixture::Bytes cut = fixture::EncodeDcx({whole, fixture::Truncate(whole, 128 + 100)});
    folder.Write("cut.dcx", cut);
    for (const char* name : {"cut.pdf", "cut.tif"}) {
        ProgramResult result = RunPcxconvert({"-q", "-o", name, "cut.dcx"}, folder.path());
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_NE(result.err.find("cut.dcx: page 2: the data end at row"), std::string::npos)
            << result.err;
        const bool pdf = std::string(name) == "cut.pdf";
        EXPECT_EQ(
            (pdf ? ReadPdf(folder / name, folder.path()) : ReadTiff(folder / name, folder.path()))
                .pages.size(),
            2u);
    }
    // A second page whose header the filter refuses ends the input: the document is not
    // written, nor any temporary left.
    fixture::Bytes refused = OneBitPage(64, 200, 200);
    refused[65] = 9;  // planes
    // A folder of its own, so that its whole listing can be compared with the one input: a partial
    // document or a temporary would show as an extra name.
    ScratchFolder clean;
    clean.Write("bad.dcx", fixture::EncodeDcx({whole, refused}));
    for (const char* name : {"bad.pdf", "bad.tif"}) {
        ProgramResult result = RunPcxconvert({"-q", "-o", name, "bad.dcx"}, clean.path());
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(clean.Names(), std::vector<std::string>{"bad.dcx"});
    }
}

}  // namespace
}  // namespace hosttest
