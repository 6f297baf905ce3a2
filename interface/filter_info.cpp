// What the filter tells the host about itself: VwGetInfo's numbered answers and the file-type
// table VwPcxId.
#include <cstring>

#include "pcxfilter.h"

static_assert(sizeof(VwPcxIdEntry) == 44, "a file-type entry is 44 bytes");
// The name follows the flag without a gap, so an entry is 2 + 1 + 41 = 44 bytes.
static_assert(offsetof(VwPcxIdEntry, flag) == 2 && offsetof(VwPcxIdEntry, name) == 3);

// The entries without an initializer are zero-filled, so their id and flag are 0.
extern "C" PCX_EXPORT const VwPcxIdEntry VwPcxId[VwPcxIdEntries] = {
    {IdPcx, VwPcxIdUsedFlag, "PCX"},
    {IdSnapshot, VwPcxIdUsedFlag, "Ami Pro Snapshot"},
    {IdDcx, VwPcxIdUsedFlag, "DCX"},
};
static_assert(sizeof(VwPcxId) == 440, "the file-type table is 440 bytes");

namespace {

// Fixed build stamp, so that builds are reproducible.
constexpr char kBuildDate[] = "Oct 12 1995";
constexpr char kBuildTime[] = "16:59:03";
// Both sizes include the terminating NUL, which VwGetInfo copies along with the text.
static_assert(sizeof(kBuildDate) == 12 && sizeof(kBuildTime) == 9);

constexpr uint16_t kAnswerWord2 = 112;
constexpr uint16_t kAnswerWord4 = 400;

// Copies bytes instead of storing through a uint16_t pointer, so the answer address needs no
// alignment.
void PutWord(void* answer, uint16_t value) {
    std::memcpy(answer, &value, sizeof value);
}

}  // namespace

// No buffer size is passed, so the caller must provide room for the answer its id selects: 2 bytes
// for a single word, up to 12 for the build date. An unknown id leaves the buffer untouched.
extern "C" PCX_EXPORT intptr_t VwGetInfo(void* answer, uint16_t id, intptr_t /*unused*/) {
    switch (id) {
        case InfoSaveSize:
            PutWord(answer, sizeof(SaveBlock));
            break;
        case InfoWord2:
            PutWord(answer, kAnswerWord2);
            break;
        case InfoWord3:
            PutWord(answer, 0);
            break;
        case InfoWord4:
            PutWord(answer, kAnswerWord4);
            break;
        case InfoIdTableSize:
            PutWord(answer, sizeof(VwPcxId));
            break;
        case InfoTypeCount:
            PutWord(answer, VwPcxIdUsed);
            break;
        case InfoTypeIds:
            // Packs the ids of the used entries in table order at byte offsets 0, 2 and 4, six
            // bytes in all.
            for (int i = 0; i < VwPcxIdUsed; ++i)
                PutWord(static_cast<uint8_t*>(answer) + 2 * i, VwPcxId[i].id);
            break;
        case InfoBuildDate:
            std::memcpy(answer, kBuildDate, sizeof kBuildDate);
            break;
        case InfoBuildTime:
            std::memcpy(answer, kBuildTime, sizeof kBuildTime);
            break;
        case InfoWord10:
            PutWord(answer, 0);
            break;
        case InfoWord11:
            PutWord(answer, 0);
            break;
        case InfoMarker: {
            // The macro is a plain constant, so a local variable gives memcpy an address to copy
            // the four bytes from.
            const uint32_t marker = VwInfoMarkerValue;
            std::memcpy(answer, &marker, sizeof marker);
            break;
        }
        default:
            return 0;
    }
    return 1;
}
