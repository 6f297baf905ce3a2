/* A small host: prints the type and the size of every page of a PCX, DCX or Snapshot file,
 * driving the library through the routine table of VwGetRtns.
 *     print_pages FILE */
#include <pcxfilter/pcxfilter.h>
#include <stdio.h>

/* The host's file object: the seven operation words first, then whatever the host needs. */
typedef struct {
    BlockFile ops;
    FILE* file;
} StdioFile;

static FILE* Stream(BlockHandle h) {
    return ((StdioFile*)h)->file;
}
static intptr_t Close(BlockHandle h) {
    return fclose(Stream(h)) != 0;
}
static intptr_t Read(BlockHandle h, uint8_t* buffer, uint32_t size, uint32_t* count) {
    *count = (uint32_t)fread(buffer, 1, size, Stream(h));
    return ferror(Stream(h)) != 0;
}
static intptr_t Seek(BlockHandle h, uint32_t whence, int32_t offset) {
    if (whence == SeekStart) return fseek(Stream(h), (long)(uint32_t)offset, SEEK_SET) != 0;
    return fseek(Stream(h), offset, whence == SeekEnd ? SEEK_END : SEEK_CUR) != 0;
}
static intptr_t Tell(BlockHandle h, uint32_t* position) {
    long at = ftell(Stream(h));
    *position = (uint32_t)at;
    return at < 0;
}
static intptr_t Open(BlockHandle* h, uintptr_t kind, const void* named, uintptr_t one) {
    (void)h, (void)kind, (void)named, (void)one;
    return 1; /* this host opens no further files */
}

/* Output routines: the last two arguments are the host's user values (unused here). */
static intptr_t lastBreak;
static intptr_t OnBitmapInfo(const BitmapInfo* info, uint32_t user1, uint32_t user2) {
    (void)user1, (void)user2;
    printf("%u x %u, %u bits per pixel\n", info->width, info->height, info->bitsPerPixel);
    return 0;
}
static intptr_t OnBreak(intptr_t kind, intptr_t zero, uint32_t user1, uint32_t user2) {
    (void)zero, (void)user1, (void)user2;
    lastBreak = kind;
    return kind != BreakRow; /* go on to the end of the page, then return */
}

int main(int argc, char** argv) {
    StdioFile file = {{Close, Read, NULL, Seek, Tell, NULL, Open}, NULL};
    if (argc != 2 || (file.file = fopen(argv[1], "rb")) == NULL) return 2;
    int first = fgetc(file.file);
    rewind(file.file);
    uint16_t type = first == 10 ? IdPcx : first == 'S' ? IdSnapshot : IdDcx;

    VwRoutine table[RtnTableSize] = {0};
    VwGetRtns(table, RtnDoSpecialVersion);
    PcxProc* proc = ((VwAllocProcFn)table[RtnAllocProc])();
    CharHandle* stream = NULL;
    ((VwLocalUpFn)table[RtnLocalUp])(&file.ops, &stream, proc);
    VwSetSoRtnFn setRoutine = (VwSetSoRtnFn)table[RtnSetSoRtn];
    setRoutine(SoOutBitmapInfo, (SoRoutine)OnBitmapInfo, proc);
    setRoutine(SoOutBreak, (SoRoutine)OnBreak, proc);

    OpenInfo info;
    ((VwStreamOpenFn)table[RtnStreamOpen])(stream, type, 0, &info, proc);
    printf("%s\n", info.name);
    int status = 0;
    do {
        if (((VwStreamSectionFn)table[RtnStreamSection])(stream, proc) != 0 ||
            ((VwStreamReadFn)table[RtnStreamRead])(stream, proc) != 0) {
            status = 1; /* a header the filter refused */
            break;
        }
    } while (lastBreak == BreakSectionEnd);

    BlockHandle back;
    ((VwStreamCloseFn)table[RtnStreamClose])(stream, proc);
    ((VwLocalDownFn)table[RtnLocalDown])(stream, &back, 0);
    ((VwFreeProcFn)table[RtnFreeProc])(proc);
    fclose(file.file);
    return status;
}
