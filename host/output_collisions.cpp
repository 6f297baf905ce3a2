/*
 * Finds the first input whose output path an earlier input already claimed, by keeping each path
 * with its input in a map.
 */
#include "output_collisions.h"

#include <unordered_map>

#include "display_name.h"

namespace pcxhost {

std::optional<std::string> OutputCollision(const std::vector<ListedInput>& inputs,
                                           const OutputNaming& naming,
                                           std::optional<FileType> type) {
    if (naming.toStandardOutput()) return std::nullopt;
    std::unordered_map<std::string, const ListedInput*> writers;
    for (const ListedInput& input : inputs) {
        std::optional<FileType> read = type ? type : input.type;
        if (!read) continue;
        // Normalising makes out/./a.png and out/a.png one key; it works on the text alone, so
        // links are not followed.
        const std::string output =
            naming.PathFor(input.path, *read, 1, input.subfolder).lexically_normal().string();
        // emplace leaves an existing entry as it was, so entry->second is the earlier input.
        auto [entry, added] = writers.emplace(output, &input);
        if (!added)
            return DisplayName(entry->second->path) + " and " + DisplayName(input.path) +
                   " would both write " + DisplayName(output);
    }
    return std::nullopt;
}

}  // namespace pcxhost
