/*
 * Sends each step of writing a document through one wrapper that adds the output's name to write
 * errors. The calls go BeginPage, rows, EndPage for each page in turn, then Finish; a page still
 * held shows that one was broken off.
 */
#include "host/pcxconvert/document_output.h"

#include <cerrno>

namespace pcxhost {

// Runs `step`; a write error it throws names the output.
template <typename Step>
void DocumentOutput::Guarded(Step step) {
    try {
        step();
    } catch (const BrokenPipe&) {
        throw;
    } catch (const WriteError& error) {
        throw WriteError("cannot write " + name_ + ": " + error.what());
    }
}

DocumentOutput::DocumentOutput(MakeDocumentWriterFn makeWriter, OutputFormat format,
                               std::unique_ptr<OutputFile> file, std::string name, PngSettings png)
    : name_(std::move(name)), file_(std::move(file)), out_(file_ ? file_->stream() : stdout) {
    Guarded([&] { document_ = makeWriter(format, out_, png); });
}

DocumentOutput::~DocumentOutput() {
    // The page writer goes before the document writer that made it, and both before the file they
    // write to.
    page_.reset();
    document_.reset();
}

ImageWriter& DocumentOutput::BeginPage(const PageImage& image) {
    if (page_)
        throw WriteError("cannot write " + name_ +
                         ": a page before this one was left unfinished, and the document "
                         "with it");
    Guarded([&] { page_ = document_->BeginPage(image); });
    return *page_;
}

void DocumentOutput::EndPage() {
    Guarded([&] { page_->Finish(); });
    page_.reset();
    ++pages_;
}

void DocumentOutput::Finish() {
    if (pages_ == 0) return;
    if (page_)
        throw WriteError("cannot write " + name_ +
                         ": a page was left unfinished, and the document with it");
    Guarded([&] {
        document_->Finish();
        // The flush brings out errors of buffered writes before success is reported; EIO stands in
        // when errno holds none.
        if (!file_ && (std::fflush(out_) != 0 || std::ferror(out_)))
            ThrowWriteError(errno ? errno : EIO);
    });
    if (file_) file_->Commit();  // its errors name the output already
}

}  // namespace pcxhost
