#include "host/pcxconvert/file_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
#include "host/pcxconvert/output_file.h"

namespace pcxhost {
namespace {

// A failure that ends the input's conversion, with the reason to print.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "-" is standard input, as an input.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    int found =
        path == kStandardInputName ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (found != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// Whether the page table of a DCX names a page after `page` (from 1), as the filter reads it:
// an entry cut short by the end of the file reads as bytes 0xFF, and so names one.

// Where one page is being written.
struct PageOutput {
    std::unique_ptr<OutputFile> file;  // the page's own file; none in a stream of pages
    std::FILE* stream = nullptr;       // where the writer writes
    std::string name;
    std::unique_ptr<ImageWriter> writer;

    // After the last row. A file is committed by its owner, once it is sure to be kept; a
    // stream of pages is flushed, so that a reader has each page as soon as it is complete.
    void Complete() {
        writer->Finish();
        if (!file && (std::fflush(stream) != 0 || std::ferror(stream)))
            ThrowWriteError(errno ? errno : EIO);
    }
};

// The most sections the filter can count (a 16-bit section number).
constexpr int kMostSections = 32767;

// The reading of one input, page after page.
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
          report_(report),
          streamsPages_(StreamsPages(settings.naming, input, type)) {}

    void ReadPages(FilterInstance& instance, PageReader& reader);

  private:
    std::string Where(int page) const { return PagePrefix(type_, page); }
    void Report(const std::string& reason) {
        report_.ok = false;
        if (report_.reason.empty()) report_.reason = reason;
        progress_.Message("pcxconvert: " + DisplayName(input_) + ": " + reason);
    }
    // Whether the file has a page after page `index` (from 0), as the filter's set-up counts
    // them: a DCX page table entry that is not 0.
    bool HasPageAfter(int index) const {
        return type_ == FileType::Dcx && DcxTableEntry(source_, index + 1) != 0;
    }
    PageOutput OpenOutput(int page, const PageImage& image);
    // Decodes the rows of the section just started, into `output` when it has a writer.
    void ReadRows(FilterInstance& instance, PageReader& reader, int page, PageOutput& output);
    // Whether every page goes to one output, one image after another: netpbm to standard
    // output, or to a device or FIFO, which has no name for each page.
    static bool StreamsPages(const OutputNaming& naming, const std::string& input, FileType type) {
        if (naming.NamesEachPage() || naming.format() == OutputFormat::Png) return false;
        return naming.toStandardOutput() ||
               OutputFile::WritesAsItIs(naming.PathFor(input, type, 1));
    }
    void RefuseSeveralPagesInOne(int page, bool writtenAsItIs) const;
    // The output that every page of the stream goes to; opened for the first.
    std::FILE* StreamOutput(const std::filesystem::path& target);

    const ConversionSettings& settings_;
    ProgressBar& progress_;
    const std::vector<FileIdentity>& inputs_;
    const std::string& input_;
    const std::filesystem::path& subfolder_;
    FileType type_;
    const ByteSource& source_;
    FileReport& report_;
    const bool streamsPages_;
    int pagesWritten_ = 0;
    uint64_t pixelsDecoded_ = 0;  // of the pages decoded so far, for the input's budget
    // A page bound for a path without %d: renamed into place only once no second page wants
    // the same name. When pages are streamed, the output they all go to.
    std::unique_ptr<OutputFile> heldPage_;
};

std::FILE* InputRun::StreamOutput(const std::filesystem::path& target) {
    if (!heldPage_) heldPage_ = std::make_unique<OutputFile>(target);
    return heldPage_->stream();
}

// Before the first page goes to an output that takes one page and cannot take it back (standard
// output, a device): a file that has more pages to write is refused while nothing is written.
void InputRun::RefuseSeveralPagesInOne(int page, bool writtenAsItIs) const {
    const OutputNaming& naming = settings_.naming;
    if (naming.NamesEachPage() || streamsPages_ || pagesWritten_ > 0) return;
    if (!naming.toStandardOutput() && !writtenAsItIs) return;  // held until the next page
    if (!HoldsPages(type_) || !settings_.pages.ListsAfter(page) || !HasPageAfter(page - 1)) return;
    std::string where = naming.toStandardOutput() ? "standard output"
                                                  : naming.PathFor(input_, type_, page).string();
    throw Failure("it has several pages: PNG to " + where +
                  " holds one, chosen with --pages; a netpbm format (--format pnm) holds them all");
}

PageOutput InputRun::OpenOutput(int page, const PageImage& image) {
    const OutputNaming& naming = settings_.naming;
    if (std::optional<std::string> refusal = FormatRefusal(naming.format(), image.kind))
        throw std::runtime_error(*refusal);
    PageOutput output;
    if (naming.toStandardOutput()) {
        RefuseSeveralPagesInOne(page, false);
        output.stream = stdout;
        output.name = "standard output";
        output.writer = MakeImageWriter(naming.format(), image, stdout,
                                        {settings_.pngLevel, settings_.pngThreads});
        return output;
    }
    std::filesystem::path target = naming.PathFor(input_, type_, page, subfolder_);
    if (naming.MakesFolders() && target.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
            throw Failure("cannot create the folder " + target.parent_path().string() + ": " +
                          error.message());
    }
    std::optional<FileIdentity> existing = IdentityOf(target.string());
    for (const FileIdentity& input : inputs_)
        if (existing == input)
            throw Failure("will not write " + target.string() + ": it is an input file");
    output.name = target.string();
    if (streamsPages_) {
        output.stream = StreamOutput(target);
    } else {
        output.file = std::make_unique<OutputFile>(target);
        RefuseSeveralPagesInOne(page, output.file->writtenAsItIs());
        output.stream = output.file->stream();
    }
    output.writer = MakeImageWriter(naming.format(), image, output.stream,
                                    {settings_.pngLevel, settings_.pngThreads});
    return output;
}

void InputRun::ReadRows(FilterInstance& instance, PageReader& reader, int page,
                        PageOutput& output) {
    const PageAnnouncement& announcement = reader.announcement();
    progress_.RowsAnnounced(announcement.height());
    reader.SendRowsTo(output.writer.get());
    try {
        do {
            bool read = instance.ReadRows();
            reader.RethrowIfFailed();
            if (!read) throw Failure(Where(page) + std::string(kDataUnreadable));
        } while (reader.lastBreak() == BreakRow);
        if (output.writer) output.Complete();
    } catch (const BrokenPipe&) {
        throw;
    } catch (const WriteError& error) {
        throw Failure("cannot write " + output.name + ": " + error.what());
    }
    reader.SendRowsTo(nullptr);  // the writer goes with this page
    pixelsDecoded_ += uint64_t(announcement.width()) * uint64_t(announcement.height());
}

void InputRun::ReadPages(FilterInstance& instance, PageReader& reader) {
    const OutputNaming& naming = settings_.naming;
    const bool describeOnly = settings_.describeOnly;
    int pagesChosen = 0;
    int page = 1;
    bool atSection = true;  // whether the filter stands at the start of the section to read
    for (;; ++page) {
        const int index = page - 1;
        if (index >= kMostSections)
            throw Failure("more than " + std::to_string(kMostSections) + " pages");
        if (!atSection) instance.GoToSection(index);
        atSection = false;
        reader.BeginSection();
        if (!instance.StartSection())
            throw Failure(Where(page) + RefusedHeaderReason(source_, type_, index));
        reader.RethrowIfFailed();
        if (!reader.announced()) throw Failure(Where(page) + std::string(kNoImageDescribed));
        const PageAnnouncement& announcement = reader.announcement();
        const PageHeader header = ReadPageHeader(source_, type_, index);
        bool wanted = settings_.pages.Contains(page);
        pagesChosen += wanted;
        bool decode = wanted && (!describeOnly || settings_.checkData);

        PageOutput output;
        bool noPalette = false;
        std::optional<std::string> refusal;
        if (wanted && announcement.height() > 0)
            refusal = SizeRefusal(header, settings_.maxPixels, pixelsDecoded_);
        if (wanted && describeOnly) {
            report_.pages.push_back(Summarise(page, announcement, header));
            report_.pages.back().refusal = refusal;
            if (refusal && settings_.checkData) report_.ok = false;
        } else if (refusal) {
            throw Failure("page " + std::to_string(page) + ": " + *refusal);
        }
        if (decode && !describeOnly) {
            if (pagesWritten_ > 0 && !naming.NamesEachPage() && !streamsPages_)
                throw Failure(
                    "it has several pages: put %d in the output path, or choose one "
                    "with --pages");
            try {
                PageImage image = RenderablePage(announcement);
                noPalette = LacksItsPalette(announcement);
                if (noPalette) image.kind = ImageKind::Grey;
                output = OpenOutput(page, image);
            } catch (const Failure&) {
                throw;
            } catch (const BrokenPipe&) {
                throw;
            } catch (const WriteError& error) {
                throw Failure(error.what());
            } catch (const std::exception& error) {
                // The page is skipped; the pages after it can still be read.
                if (announcement.height() <= 0 && !HoldsPages(type_))
                    throw Failure(Where(page) + error.what());
                Report(Where(page) + error.what());
                decode = false;
            }
        }
        // A section of no rows would end only when the filter's 16-bit row counter wraps.
        if (announcement.height() <= 0) decode = false;
        if (refusal) decode = false;

        if (decode) {
            ReadRows(instance, reader, page, output);
            atSection = reader.lastBreak() == BreakSectionEnd;
            const std::string where = "page " + std::to_string(page) + ": ";
            if (describeOnly) {
                PageSummary& summary = report_.pages.back();
                summary.checked = true;
                summary.dataEndRow = reader.dataEndRow();
                summary.noPalette = LacksItsPalette(announcement);
                if (summary.dataEndRow || summary.noPalette) report_.ok = false;
            } else {
                if (std::optional<int> row = reader.dataEndRow())
                    Report(where + DataEndText(*row, announcement.height()));
                if (noPalette) Report(where + std::string(kNoPaletteText));
            }
        }

        if (output.writer) {
            ++pagesWritten_;
            if (naming.NamesEachPage())
                output.file->Commit();
            else if (output.file)
                heldPage_ = std::move(output.file);
        }
        progress_.PageDone();
        bool lastPage = decode ? reader.lastBreak() == BreakFileEnd : !HasPageAfter(index);
        bool enough = naming.toStandardOutput() && !streamsPages_ && pagesWritten_ > 0;
        if (lastPage || enough || !settings_.pages.ListsAfter(page)) break;
    }
    if (pagesChosen == 0)
        throw Failure("--pages chose none of its " + std::to_string(page) +
                      (page == 1 ? " page" : " pages"));
    if (heldPage_) heldPage_->Commit();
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
        InputFile file = InputFile::Open(input, settings_.maxInputSize);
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
        PageReader reader([this] { progress_.RowDone(); });
        reader.WatchEndOfData(&file.readsPastEnd());
        FilterInstance instance(library_.routines(), file.handle(), reader);
        report.typeName = instance.OpenStream(FileTypeId(*type));
        InputRun(settings_, progress_, inputs_, input, subfolder, *type, source, report)
            .ReadPages(instance, reader);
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
