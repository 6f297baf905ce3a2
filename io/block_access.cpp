// The library's result conventions over the host file object, and the opening of further
// files next to the current one.
#include <cstring>

#include "io/host_calls.h"
#include "pcxfilter.h"

static_assert(offsetof(RelativeOpenSpec, name) == sizeof(void*),
              "the name follows the base handle");
static_assert(offsetof(BlockFile, open) == 6 * sizeof(void*), "seven operation slots");

namespace {

bool IsNameSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// Everything after the last backslash, slash or colon, or the whole name.
const char* BareName(const char* name) {
    const char* bare = name;
    for (const char* p = name; *p; ++p)
        if (IsNameSeparator(*p)) bare = p + 1;
    return bare;
}

}  // namespace

extern "C" {

PCX_EXPORT intptr_t VwBlockRead(BlockHandle block, void* buffer, uint16_t size, uint16_t* count) {
    // A failed read that reports nothing leaves the count at 0.
    uint32_t got = 0;
    const intptr_t result = HostRead(block, static_cast<uint8_t*>(buffer), size, &got);
    *count = static_cast<uint16_t>(got);
    return result;
}

PCX_EXPORT intptr_t VwBlockSeek(BlockHandle block, int32_t offset, uint16_t whence) {
    return HostSeek(block, whence, offset);
}

PCX_EXPORT uint32_t VwBlockTell(BlockHandle block) {
    uint32_t position = 0;
    if (HostTell(block, &position) != 0) return UINT32_MAX;
    return position;
}

PCX_EXPORT intptr_t VwBlockClose(BlockHandle block) {
    HostClose(block);
    return 0;
}

PCX_EXPORT BlockHandle VwBlockOpen(BlockHandle block, const char* name, uint16_t /*mode*/) {
    if (name[0] == '\0') return VwBlockOpenFailed;
    BlockHandle opened = nullptr;
    if (HostOpen(block, &opened, SpecPath, name) == 0) return opened;

    const char* bare = BareName(name);
    const std::size_t length = std::strlen(bare);
    if (length >= RelativeNameSize) return VwBlockOpenFailed;
    RelativeOpenSpec spec{};
    spec.base = block;
    std::memcpy(spec.name, bare, length + 1);
    if (HostOpen(block, &opened, SpecRelative, &spec) == 0) return opened;
    return VwBlockOpenFailed;
}

PCX_EXPORT CharHandle* VwCharBlockOpen(CharHandle* fp, const char* name, uint16_t mode) {
    BlockHandle block = VwBlockOpen(fp->block, name, mode);
    if (block == VwBlockOpenFailed) return VwCharBlockOpenFailed;
    CharHandle* opened = VwBlockToChar(block);
    if (!opened) {
        VwBlockClose(block);
        return VwCharBlockOpenFailed;
    }
    return opened;
}

PCX_EXPORT intptr_t VwCharBlockClose(CharHandle* fp) {
    VwBlockClose(VwCharToBlock(fp));
    return 0;
}

}  // extern "C"
