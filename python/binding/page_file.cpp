#include "python/binding/page_file.h"

#include <filesystem>
#include <memory>

#include "host/encode/writer_factory.h"
#include "host/pcxconvert/temporary_file.h"

namespace pcxpython {

std::optional<std::string> WritePage(Document& document, int index, const std::string& path,
                                     std::optional<pcxhost::OutputFormat> format,
                                     const pcxhost::PngSettings& png, bool sync) {
    const std::filesystem::path target = path;
    if (!format) format = pcxhost::FormatFromPath(target);
    if (!format) throw DocumentError("cannot tell the format of " + path + " from its extension");
    RowCursor cursor = document.StartRows(index);
    const pcxhost::PageImage& image = *document.pages()[std::size_t(index)].image;
    if (std::optional<std::string> refusal = pcxhost::FormatRefusal(*format, image.kind))
        throw DocumentError(*refusal);
    try {
        pcxhost::TemporaryFile file(target, sync);
        std::unique_ptr<pcxhost::ImageWriter> writer =
            pcxhost::MakeImageWriter(*format, image, file.stream(), png);
        document.ReadRows(cursor, *writer, image.height);
        writer->Finish();
        file.Commit();
    } catch (const pcxhost::WriteError& error) {
        throw DocumentError(error.what());
    }
    return document.Damage(cursor);
}

}  // namespace pcxpython
