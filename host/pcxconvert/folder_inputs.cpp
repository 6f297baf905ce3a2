#include "host/pcxconvert/folder_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include "host/kit/input_file.h"
#include "host/kit/page_header.h"

namespace pcxhost {
namespace {

namespace fs = std::filesystem;

// The most pages counted in a page table: past it the bar counts on without a total.
constexpr int kMostCountedPages = 32767;

// Reads the type of the input from its first bytes, and for a DCX file the number of
// entries in its page table.
void Probe(ListedInput& input) {
    // Only a regular file is opened here: opening a FIFO, a device or a socket could take what
    // its conversion should read.
    struct stat status {};
    if (stat(input.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    int fd = open(input.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return;
    }
    ByteSource source{[fd](uint8_t* buffer, std::size_t size, uint64_t offset) {
                          ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
                          return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
                      },
                      static_cast<uint64_t>(status.st_size)};
    std::array<uint8_t, kFileTypeProbeSize> head{};
    std::size_t got = source.peek(head.data(), head.size(), 0);
    input.type = DetectFileType(std::span<const uint8_t>(head.data(), got));
    if (input.type == FileType::Dcx) {
        int pages = 0;
        while (pages < kMostCountedPages && 4 * (uint64_t(pages) + 2) <= source.size &&
               DcxTableEntry(source, pages) != 0)
            ++pages;
        input.pages = std::max(pages, 1);
    }
    close(fd);
}

void AddFolder(const fs::path& folder, InputList& list) {
    std::error_code error;
    std::vector<fs::path> files;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code ignored;
        if (walk->is_regular_file(ignored) && !walk->is_symlink(ignored))
            files.push_back(walk->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        ListedInput input{file.string(), file.lexically_relative(folder).parent_path(), {}, 1};
        Probe(input);
        if (input.type)
            list.files.push_back(std::move(input));
        else
            ++list.skipped;
    }
}

}  // namespace

InputList ExpandInputs(const std::vector<std::string>& arguments) {
    InputList list;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (argument != kStandardInputName && fs::is_directory(argument, error)) {
            const std::size_t before = list.files.size();
            AddFolder(argument, list);
            if (list.files.size() == before) list.emptyFolders.push_back(argument);
            continue;
        }
        ListedInput input{argument, {}, {}, 1};
        Probe(input);
        list.files.push_back(std::move(input));
    }
    return list;
}

}  // namespace pcxhost
