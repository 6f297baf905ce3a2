// A document (PDF, TIFF) being written: its file, written under a temporary name and put in
// place only once its last page is complete (or a device, FIFO or standard output, written as
// it is), and the document writer that its pages go through, one page after another. The pages
// of one input go into one; with --join, those of every input.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/encode/document_module.h"
#include "host/encode/document_writer.h"
#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"
#include "host/pcxconvert/output_file.h"

namespace pcxhost {

class DocumentOutput {
  public:
    // Into `file`, or standard output when it is null, through a writer of `makeWriter`'s.
    // `name`: the output for messages. Throws WriteError.
    DocumentOutput(MakeDocumentWriterFn makeWriter, OutputFormat format,
                   std::unique_ptr<OutputFile> file, std::string name, PngSettings png);
    // Without Finish: the temporary goes, and the document with it.
    ~DocumentOutput();
    DocumentOutput(const DocumentOutput&) = delete;
    DocumentOutput& operator=(const DocumentOutput&) = delete;

    const std::string& name() const { return name_; }
    int pages() const { return pages_; }

    // The writer of the next page. Throws WriteError, also when a page begun before was left
    // unfinished (its input failed in the middle of its rows): such a document is given up.
    ImageWriter& BeginPage(const PageImage& image);
    // After the page's last row. Throws WriteError.
    void EndPage();
    // After the last page: completes the document and puts it in place. A document that
    // received no page is not written. Throws WriteError.
    void Finish();

  private:
    template <typename Step>
    void Guarded(Step step);

    std::string name_;
    std::unique_ptr<OutputFile> file_;
    std::FILE* out_;
    std::unique_ptr<DocumentWriter> document_;
    std::unique_ptr<ImageWriter> page_;
    int pages_ = 0;
};

}  // namespace pcxhost
