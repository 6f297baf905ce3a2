// The inputs named on the command line, with every folder among them replaced by the PCX, DCX
// and Snapshot files below it, told by their content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/file_type.h"

namespace pcxhost {

struct ListedInput {
    std::string path;                 // as it is opened
    std::filesystem::path subfolder;  // below the folder named on the command line; empty for
                                      // a file named itself
    std::optional<FileType> type;     // by content; nothing when it cannot be read or told
    int pages = 1;                    // as far as its page table tells, for the progress bar
};

struct InputList {
    std::vector<ListedInput> files;
    std::size_t skipped = 0;                // files below a folder that are none of the three types
    std::vector<std::string> emptyFolders;  // folders named that hold none of them
};

// Expands `arguments` in order. A folder's files come in name order, folders below it
// followed (symbolic links inside it are not, so a tree can hold no loop). A file named itself
// is always kept: its conversion says what is wrong with it.
InputList ExpandInputs(const std::vector<std::string>& arguments);

}  // namespace pcxhost
