/*
 * Turns pages of a Document into image or document files, on disk or in memory, by passing rows
 * from a cursor to an encoder. The three writing functions have ImageToWrite check a page before
 * any output is begun, then stream its rows, end its writer and only after that ask for the damage
 * met. WritePage hands a document format on to WriteDocument, which checks all its pages ahead of
 * the first one written; EncodePage takes image formats alone and writes to a memory stream. Write
 * errors from the encoders leave here as DocumentError.
 */
#include "python/binding/page_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/encode/document_factory.h"
#include "host/encode/document_writer.h"
#include "host/encode/writer_factory.h"
#include "host/kit/temporary_file.h"

namespace pcxpython {
namespace {

// Page `index` as it is written: refused when the format cannot hold it, and at the
// settings' resolution when they give one.
pcxhost::PageImage ImageToWrite(const Document& document, int index, pcxhost::OutputFormat format,
                                const WriteSettings& settings) {
    // The index must name an existing page, as it is used without a range check.
    const DocumentPage& page = document.pages()[std::size_t(index)];
    // Tested before the image is dereferenced below: a page without a refusal is taken to have
    // one.
    if (page.refusal) throw DocumentError(*page.refusal);
    // A copy, so that a resolution from the settings reaches the writer without changing the
    // document's own page.
    pcxhost::PageImage image = *page.image;
    if (std::optional<std::string> refusal = pcxhost::FormatRefusal(format, image.kind))
        throw DocumentError(*refusal);
    if (settings.dpi) image.resolution = *settings.dpi;
    return image;
}

// Reads every row of the cursor's page into `writer` and ends it.
void WriteRows(Document& document, RowCursor& cursor, const pcxhost::PageImage& image,
               pcxhost::ImageWriter& writer) {
    // Finish is reached only after image.height rows have been asked for; an exception on the way
    // skips it and leaves the output unended.
    document.ReadRows(cursor, writer, image.height);
    writer.Finish();
}

}  // namespace

pcxhost::OutputFormat ChosenFormat(const std::string& path, const WriteSettings& settings) {
    // The settings win even over an extension that disagrees: with PNG set, a path ending in .tif
    // is still written as PNG. The path is looked at only when they name no format.
    std::optional<pcxhost::OutputFormat> format =
        settings.format ? settings.format : pcxhost::FormatFromPath(path);
    if (!format) throw DocumentError("cannot tell the format of " + path + " from its extension");
    return *format;
}

pcxhost::PngSettings DeflateSettings(pcxhost::OutputFormat format, const WriteSettings& settings) {
    pcxhost::PngSettings png;
    // Only a missing level takes the default; an explicit 0 is kept as 0.
    png.level = settings.level.value_or(pcxhost::IsDocument(format) ? pcxhost::kDefaultDocumentLevel
                                                                    : pcxhost::kDefaultPngLevel);
    png.threads = settings.threads;
    return png;
}

std::optional<std::string> WritePage(Document& document, int index, const std::string& path,
                                     const WriteSettings& settings) {
    const pcxhost::OutputFormat format = ChosenFormat(path, settings);
    // One index in gives one answer back, so front() has an element to take.
    if (pcxhost::IsDocument(format))
        return WriteDocument(document, {index}, path, settings).front();
    const pcxhost::PageImage image = ImageToWrite(document, index, format, settings);
    RowCursor cursor = document.StartRows(index);
    try {
        // Made inside the try so that a WriteError from opening it is translated too, and declared
        // before the writer so that the writer, which uses its stream, is destroyed first.
        pcxhost::TemporaryFile file(path, settings.sync);
        std::unique_ptr<pcxhost::ImageWriter> writer = pcxhost::MakeImageWriter(
            format, image, file.stream(), DeflateSettings(format, settings));
        WriteRows(document, cursor, image, *writer);
        // Committed only after the writer has ended the file; an exception before this point skips
        // the rename.
        file.Commit();
    } catch (const pcxhost::WriteError& error) {
        throw DocumentError(error.what());
    }
    return document.Damage(cursor);
}

EncodedPage EncodePage(Document& document, int index, pcxhost::OutputFormat format,
                       const WriteSettings& settings) {
    if (pcxhost::IsDocument(format))
        throw DocumentError(pcxhost::Extension(format) + " is a document, not an image");
    const pcxhost::PageImage image = ImageToWrite(document, index, format, settings);
    RowCursor cursor = document.StartRows(index);
    EncodedPage encoded;
    char* data = nullptr;
    // The stream keeps the addresses of data and encoded.size and may move the buffer as it grows,
    // so both are dependable only after a flush or the close.
    std::FILE* stream = open_memstream(&data, &encoded.size);
    if (stream == nullptr)
        throw DocumentError(std::string("cannot encode: ") + std::strerror(errno));
    // The stream's buffer is the caller's from its close on, whatever happened before.
    auto close = [&] {
        const bool closed = std::fclose(stream) == 0;
        encoded.data.reset(data);
        return closed;
    };
    // Each way out closes the stream exactly once: in one of the handlers, or below after success.
    // The writer lives only inside the try, so it is gone before the stream is.
    try {
        std::unique_ptr<pcxhost::ImageWriter> writer =
            pcxhost::MakeImageWriter(format, image, stream, DeflateSettings(format, settings));
        WriteRows(document, cursor, image, *writer);
    } catch (const pcxhost::WriteError& error) {
        close();
        throw DocumentError(error.what());
    } catch (...) {
        close();
        throw;
    }
    // The close flushes what is still buffered, so running out of memory may show up only here.
    if (!close()) throw DocumentError(std::string("cannot encode: ") + std::strerror(errno));
    encoded.damage = document.Damage(cursor);
    return encoded;
}

std::vector<std::optional<std::string>> WriteDocument(Document& document,
                                                      const std::vector<int>& indices,
                                                      const std::string& path,
                                                      const WriteSettings& settings) {
    const pcxhost::OutputFormat format = ChosenFormat(path, settings);
    if (!pcxhost::IsDocument(format))
        throw DocumentError(pcxhost::Extension(format) + " holds one page, not a document");
    if (indices.empty()) throw DocumentError("a document needs at least one page");
    // Every page is checked before the file is begun, so that a refused page leaves nothing.
    std::vector<pcxhost::PageImage> images;
    // Images run parallel to indices. An index given twice is written twice, each time with its
    // own cursor.
    for (int index : indices) images.push_back(ImageToWrite(document, index, format, settings));
    std::vector<std::optional<std::string>> damage;
    try {
        pcxhost::TemporaryFile file(path, settings.sync);
        std::unique_ptr<pcxhost::DocumentWriter> writer =
            pcxhost::MakeDocumentWriter(format, file.stream(), DeflateSettings(format, settings));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const pcxhost::PageImage& image = images[i];
            RowCursor cursor = document.StartRows(indices[i]);
            // This ends the page's own writer; the document's Finish waits until after the last
            // page.
            WriteRows(document, cursor, image, *writer->BeginPage(image));
            damage.push_back(document.Damage(cursor));
        }
        writer->Finish();
        file.Commit();
    } catch (const pcxhost::WriteError& error) {
        throw DocumentError(error.what());
    }
    return damage;
}

}  // namespace pcxpython
