#include "host/pcxconvert/file_converter.h"

#include <cctype>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/kit/failure_reasons.h"
#include "host/kit/filter_instance.h"
#include "host/kit/header_reason.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_reader.h"
#include "host/pcxconvert/display_name.h"

namespace pcxhost {
namespace {

// The colour of an RGBA page written where its alpha has no place.
std::string AlphaDroppedText(OutputFormat format) {
    std::string name = Extension(format).substr(1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + " holds no alpha: the page's alpha was dropped (PNG, PAM, PDF and TIFF keep it)";
}

// A failure that ends the input's conversion, with the reason to print.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The most sections the filter can count (a 16-bit section number).
constexpr int kMostSections = 32767;

// Why conversion refuses a page.
struct Refusal {
    std::string where;   // "page N: ", or nothing for the one page of a PCX
    std::string reason;  // as --json gives it
    bool endsInput;      // the size guard: nothing after such a page is trusted
    std::string Text() const { return where + reason; }
};

// What conversion makes of a page: the image to write, or why it refuses the page.
struct PagePlan {
    std::optional<PageImage> image;
    std::optional<Refusal> refusal;
    bool noPalette = false;  // an 8-bit palette page without colours, written as grey levels
};

// The reading of one input, section after section. Each page passes through these states:
//
//   set-up    the filter reads the section's header (VwStreamSection); a header it refuses,
//             or a section that describes no image, ends the input
//   choice    a page --pages leaves out is passed over, its rows unread; a page conversion
//             refuses (its kind, its size, the output format) is reported and passed over, or
//             ends the input (the size guard); a page that cannot go where -o sends it
//             (PageDestination) ends the input before its first row
//   rows      the rows are decoded into the page's destination (--info: decoded only with -v,
//             to check the data, or not at all)
//   end       the page is complete and its damage reported. Reading stops after the file's
//             last page, after the last page --pages lists, or when the destination is full;
//             else it goes on to the next section, by GoToSection when the rows were not read
//             to the section's end
class InputRun {
  public:
    InputRun(const ConversionSettings& settings, ProgressBar& progress,
             const std::vector<FileIdentity>& inputs, const std::string& input,
             const std::filesystem::path& subfolder, FileType type, const ByteSource& source,
             FileReport& report)
        : settings_(settings),
          progress_(progress),
          inputs_(inputs),
          input_(input),
          subfolder_(subfolder),
          type_(type),
          source_(source),
          report_(report) {}

    // Writes the pages chosen.
    void Convert(FilterInstance& instance, PageReader& reader);
    // Lists the pages chosen (--info), with what conversion would make of each.
    void Describe(FilterInstance& instance, PageReader& reader);

  private:
    std::string Where(int page) const { return PagePrefix(type_, page); }
    // A line about the input that makes it fail.
    void Report(const std::string& reason) {
        report_.ok = false;
        if (report_.reason.empty()) report_.reason = reason;
        Warn(reason);
    }
    // A line about the input that leaves it converted.
    void Warn(const std::string& reason) {
        progress_.Message("pcxconvert: " + DisplayName(input_) + ": " + reason);
    }
    // Whether the file has a page after page `page`, as the filter's set-up counts them: a DCX
    // page table entry that is not 0.
    bool HasPageAfter(int page) const {
        return type_ == FileType::Dcx && DcxTableEntry(source_, page) != 0;
    }
    bool WantsPageAfter(int page) const {
        return HoldsPages(type_) && settings_.pages.ListsAfter(page) && HasPageAfter(page);
    }
    // The set-up of `page`. `atSection`: whether the filter stands at its start.
    void SetUp(FilterInstance& instance, PageReader& reader, int page, bool atSection);
    PagePlan Plan(int page, const PageAnnouncement& announcement, const PageHeader& header) const;
    Resolution ResolutionOf(const PageHeader& header) const {
        return settings_.dpi.value_or(HeaderResolution(header));
    }
    // Writes the page whose set-up was read, or passes it over. Answers whether its rows were
    // read.
    bool ConvertPage(FilterInstance& instance, PageReader& reader, int page,
                     PageDestination& destination);
    // Decodes the rows of the section just started, into `writer` (null: checked only).
    void ReadRows(FilterInstance& instance, PageReader& reader, int page, ImageWriter* writer);
    // Whether the page just read or passed over was the last to read.
    bool LastPage(const PageReader& reader, int page, bool rowsRead) const {
        bool fileEnds = rowsRead ? reader.lastBreak() == BreakFileEnd : !HasPageAfter(page);
        return fileEnds || !settings_.pages.ListsAfter(page);
    }
    [[noreturn]] void NoneChosen(int pages) const;

    const ConversionSettings& settings_;
    ProgressBar& progress_;
    const std::vector<FileIdentity>& inputs_;
    const std::string& input_;
    const std::filesystem::path& subfolder_;
    FileType type_;
    const ByteSource& source_;
    FileReport& report_;
    uint64_t pixelsDecoded_ = 0;  // of the pages converted so far, for the input's budget
};

void InputRun::SetUp(FilterInstance& instance, PageReader& reader, int page, bool atSection) {
    const int index = page - 1;
    if (index >= kMostSections)
        throw Failure("more than " + std::to_string(kMostSections) + " pages");
    if (!atSection) instance.GoToSection(index);
    reader.BeginSection();
    if (!instance.StartSection()) {
        ++report_.pagesRefused;
        throw Failure(Where(page) +
                      RefusedHeaderReason(source_, type_, index, instance.granted().rgbaRows));
    }
    reader.RethrowIfFailed();
    if (!reader.announced()) throw Failure(Where(page) + std::string(kNoImageDescribed));
}

PagePlan InputRun::Plan(int page, const PageAnnouncement& announcement,
                        const PageHeader& header) const {
    PagePlan plan;
    if (announcement.height() > 0)
        if (std::optional<std::string> refusal =
                SizeRefusal(header, settings_.maxPixels, pixelsDecoded_)) {
            plan.refusal = Refusal{"page " + std::to_string(page) + ": ", *refusal, true};
            return plan;
        }
    try {
        plan.image = RenderablePage(announcement);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        plan.refusal = Refusal{Where(page), error.what(), false};
        return plan;
    }
    plan.noPalette = LacksItsPalette(announcement);
    plan.image->resolution = ResolutionOf(header);
    return plan;
}

void InputRun::ReadRows(FilterInstance& instance, PageReader& reader, int page,
                        ImageWriter* writer) {
    reader.SendRowsTo(writer);
    do {
        bool read = instance.ReadRows();
        reader.RethrowIfFailed();
        if (!read) throw Failure(Where(page) + std::string(kDataUnreadable));
    } while (reader.lastBreak() == BreakRow);
    reader.SendRowsTo(nullptr);  // the writer goes with this page
    const PageAnnouncement& announcement = reader.announcement();
    pixelsDecoded_ += uint64_t(announcement.width()) * uint64_t(announcement.height());
}

bool InputRun::ConvertPage(FilterInstance& instance, PageReader& reader, int page,
                           PageDestination& destination) {
    if (std::optional<std::string> refusal = destination.Refusal(page, WantsPageAfter(page)))
        throw Failure(*refusal);
    const PageAnnouncement& announcement = reader.announcement();
    PagePlan plan = Plan(page, announcement, ReadPageHeader(source_, type_, page - 1));
    if (!plan.refusal)
        if (std::optional<std::string> refusal =
                FormatRefusal(settings_.naming.format(), plan.image->kind))
            plan.refusal = Refusal{Where(page), *refusal, false};
    if (plan.refusal) {
        ++report_.pagesRefused;
        if (plan.refusal->endsInput) throw Failure(plan.refusal->Text());
        Report(plan.refusal->Text());
        return false;
    }
    try {
        ImageWriter& writer = destination.Open(page, *plan.image);
        try {
            ReadRows(instance, reader, page, &writer);
        } catch (const BrokenPipe&) {
            throw;
        } catch (const WriteError& error) {
            throw Failure("cannot write " + destination.name() + ": " + error.what());
        }
        destination.Complete();
    } catch (const BrokenPipe&) {
        throw;
    } catch (const WriteError& error) {
        throw Failure(error.what());
    }
    ++report_.pagesWritten;
    const std::string where = "page " + std::to_string(page) + ": ";
    if (std::optional<int> row = reader.dataEndRow()) {
        ++report_.pagesDamaged;
        Report(where + DataEndText(*row, announcement.height()));
    }
    if (plan.image->alpha && !FormatKeepsAlpha(settings_.naming.format()))
        Warn(Where(page) + AlphaDroppedText(settings_.naming.format()));
    // A page that arrived whole is converted although its colours were left out, as some
    // writers do.
    if (plan.noPalette) {
        const std::string warning = where + std::string(kNoPaletteText);
        if (reader.dataEndRow())
            Report(warning);
        else
            Warn(warning);
    }
    return true;
}

void InputRun::NoneChosen(int pages) const {
    throw Failure("--pages chose none of its " + std::to_string(pages) +
                  (pages == 1 ? " page" : " pages"));
}

void InputRun::Convert(FilterInstance& instance, PageReader& reader) {
    PageDestination destination(settings_.naming, inputs_, input_, type_, subfolder_,
                                {settings_.pngLevel, settings_.pngThreads}, settings_.output,
                                settings_.joined, settings_.makeDocument);
    int chosen = 0;
    int page = 1;
    for (bool atSection = true;; ++page) {
        SetUp(instance, reader, page, atSection);
        bool rowsRead = false;
        if (settings_.pages.Contains(page)) {
            ++chosen;
            rowsRead = ConvertPage(instance, reader, page, destination);
        }
        progress_.PageDone();
        if (LastPage(reader, page, rowsRead) || destination.full()) break;
        atSection = rowsRead && reader.lastBreak() == BreakSectionEnd;
    }
    if (chosen == 0) NoneChosen(page);
    destination.Finish();
}

void InputRun::Describe(FilterInstance& instance, PageReader& reader) {
    bool ended = false;  // a page conversion would end the input at has been seen
    int page = 1;
    for (bool atSection = true;; ++page) {
        SetUp(instance, reader, page, atSection);
        bool rowsRead = false;
        if (settings_.pages.Contains(page)) {
            const PageAnnouncement& announcement = reader.announcement();
            const PageHeader header = ReadPageHeader(source_, type_, page - 1);
            PagePlan plan = Plan(page, announcement, header);
            PageSummary& summary = report_.pages.emplace_back(
                Summarise(page, announcement, instance.paletteKind(), header));
            summary.resolution = ResolutionOf(header);
            if (plan.refusal) {
                summary.refusal = plan.refusal->reason;
                // What conversion would say, up to the page at which it would end.
                if (!ended) Report(plan.refusal->Text());
                ended = ended || plan.refusal->endsInput;
            } else if (settings_.checkData && announcement.height() > 0) {
                ReadRows(instance, reader, page, nullptr);
                rowsRead = true;
                summary.checked = true;
                summary.dataEndRow = reader.dataEndRow();
                summary.noPalette = plan.noPalette;
                if (summary.dataEndRow) report_.ok = false;
            } else {
                pixelsDecoded_ += uint64_t(announcement.width()) * uint64_t(announcement.height());
            }
        }
        progress_.PageDone();
        if (LastPage(reader, page, rowsRead)) break;
        atSection = rowsRead && reader.lastBreak() == BreakSectionEnd;
    }
    if (report_.pages.empty()) NoneChosen(page);
}

}  // namespace

FileConverter::FileConverter(const FilterLibrary& library, ConversionSettings settings,
                             ProgressBar& progress, std::vector<std::string> inputs)
    : library_(library), settings_(std::move(settings)), progress_(progress) {
    for (const std::string& input : inputs)
        if (std::optional<FileIdentity> identity = IdentityOf(input)) inputs_.push_back(*identity);
}

FileReport FileConverter::Convert(const std::string& input,
                                  const std::filesystem::path& subfolder) const {
    FileReport report;
    report.input = input;
    auto fail = [&](const std::string& reason) {
        report.ok = false;
        if (report.reason.empty()) report.reason = reason;
        progress_.Message("pcxconvert: " + DisplayName(input) + ": " + reason);
    };
    try {
        InputFile file = InputFile::Open(input, settings_.maxInputSize, settings_.readAhead);
        std::optional<FileType> type = settings_.type;
        if (!type) {
            uint8_t head[kFileTypeProbeSize];
            std::size_t got = file.Peek(head, sizeof head, 0);
            type = DetectFileType(std::span<const uint8_t>(head, got));
            if (!type) throw Failure(std::string(kNotOurFile));
        }
        file.CountReadsInto(&progress_.bytesRead());
        report.fileSize = file.Size();
        const InputFile& bytes = file;
        ByteSource source{[&bytes](uint8_t* buffer, std::size_t size, uint64_t offset) {
                              return bytes.Peek(buffer, size, offset);
                          },
                          report.fileSize};
        // The reader outlives the instance that calls it; the file outlives both.
        PageReader reader;
        reader.WatchEndOfData(&file.readsPastEnd());
        FilterInstance instance(library_.routines(), file.handle(), reader, {.rgbaRows = true});
        report.typeName = instance.OpenStream(FileTypeId(*type));
        InputRun run(settings_, progress_, inputs_, input, subfolder, *type, source, report);
        if (settings_.describeOnly)
            run.Describe(instance, reader);
        else
            run.Convert(instance, reader);
    } catch (const BrokenPipe&) {
        report.ok = false;
        report.brokenPipe = true;
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& error) {
        fail(error.what());
    }
    progress_.FileDone();
    return report;
}

}  // namespace pcxhost
