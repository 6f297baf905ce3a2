/*
 * pcxfilter: raster-image input filter for PCX, DCX and Ami Pro Snapshot files.
 *
 * The one public header. Valid C (C99 and later) and C++. A host loads the shared library,
 * calls VwGetRtns for the routine table and reaches every other entry point through it.
 * Records exchanged with the host are in the machine's native byte order; numbers inside
 * image files are little-endian.
 *
 * Results: 0 for success and -1 (all bits of a machine word set) for failure, unless a
 * function says otherwise. A host file operation answers 0 for success, anything else for
 * failure.
 *
 * All work runs on the host's thread, one call at a time per instance; instances are
 * independent of each other. The filter keeps no global state and starts no threads.
 */
#ifndef PCXFILTER_H
#define PCXFILTER_H

/* The library's version. The shared library's SONAME carries the major number. */
#define PCXFILTER_VERSION_MAJOR 1
#define PCXFILTER_VERSION_MINOR 0
#define PCXFILTER_VERSION_PATCH 0
/* One number that grows with every release: major * 10000 + minor * 100 + patch. */
#define PCXFILTER_VERSION \
    (PCXFILTER_VERSION_MAJOR * 10000 + PCXFILTER_VERSION_MINOR * 100 + PCXFILTER_VERSION_PATCH)

#include <stddef.h>
#include <stdint.h>

#if defined(PCXFILTER_BUILDING) && defined(__GNUC__)
#define PCX_EXPORT __attribute__((visibility("default")))
#else
#define PCX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- File-type ids, the host's numbers for the three formats ------------------------- */
enum { IdPcx = 1502, IdDcx = 1539, IdSnapshot = 5002 };

/* ---- Output routines ----------------------------------------------------------------- */

/* Output-routine ids that the filter calls; ids run from 1 to 65. */
enum {
    SoIdFirst = 1,
    SoOutBreak = 13,
    SoOutSectionKind = 26,
    SoOutBitmapInfo = 36,
    SoOutPaletteBegin = 37,
    SoOutPaletteColor = 38,
    SoOutPaletteEnd = 39,
    SoOutScanline = 40,
    SoIdLast = 65,
    SoRoutineCount = 65
};

/* Break kinds passed to OutBreak. */
enum {
    BreakFileEnd = 2,    /* the last row of the last known section was delivered */
    BreakSectionEnd = 3, /* the section's last row was delivered; another follows */
    BreakRow = 8         /* a row was delivered and the section has more rows */
};

/* The section kind passed to OutSectionKind. */
enum { SectionRaster = 4 };

/* imageFlags of BitmapInfo. ImageAlpha comes only with ImageRgb24, and only to a host that asked
 * for ExtRgbaRows (VwSetExtensions): 32 bits per pixel, the bytes R, G, B, A of each pixel. */
enum {
    ImageGrey = 0x02,
    ImageOneBit = 0x04,
    ImagePalette = 0x08,
    ImageRgb24 = 0x10,
    ImageAlpha = 0x20
};

/* Palette a section sends (PcxProc.paletteKind). */
enum {
    PalNone = 0,
    PalDefault16 = 1,
    PalHeader16 = 2,
    PalTrailer256 = 3,
    PalEight = 4,
    PalDefault256 = 5
};

/* Description of the current section's image, passed by address to OutBitmapInfo. */
typedef struct BitmapInfo {
    uint16_t size;       /* 20 */
    uint16_t imageFlags; /* one of ImageGrey, ImageOneBit, ImagePalette, ImageRgb24 */
    uint16_t width;
    uint16_t height;
    uint16_t bandWidth;    /* pixels per delivered row: the width again */
    uint16_t bandRows;     /* rows per OutScanline call: 1 */
    uint16_t bitsPerPixel; /* bits per delivered pixel */
    uint16_t hostWord14;   /* host-defined: always BitmapHostWord14 */
    uint16_t hostWord16;   /* host-defined: always BitmapHostWord16 */
    uint16_t hostWord18;   /* host-defined: always BitmapHostWord18 */
} BitmapInfo;

enum { BitmapInfoSize = 20, BitmapHostWord14 = 1, BitmapHostWord16 = 0, BitmapHostWord18 = 0 };

/*
 * Every output routine has its own type; all receive the host's two user values last.
 * The filter stores them as SoRoutine and calls each through its own type. SODummy stands in
 * for any of them and answers its first argument.
 */
typedef void (*SoRoutine)(void);
typedef intptr_t (*OutBreakFn)(intptr_t breakKind, intptr_t zero, uint32_t user1, uint32_t user2);
typedef intptr_t (*OutSectionKindFn)(intptr_t sectionKind, uint32_t user1, uint32_t user2);
typedef intptr_t (*OutBitmapInfoFn)(const BitmapInfo* info, uint32_t user1, uint32_t user2);
typedef intptr_t (*OutPaletteBeginFn)(uint32_t user1, uint32_t user2);
typedef intptr_t (*OutPaletteColorFn)(intptr_t red, intptr_t green, intptr_t blue, uint32_t user1,
                                      uint32_t user2);
typedef intptr_t (*OutPaletteEndFn)(uint32_t user1, uint32_t user2);
typedef intptr_t (*OutScanlineFn)(const uint8_t* row, uint32_t user1, uint32_t user2);

/* ---- Host file object ---------------------------------------------------------------- */

typedef struct BlockFile BlockFile;
typedef BlockFile* BlockHandle;

/* Spec kinds of the open operation. */
enum {
    SpecPath = 1,    /* spec: a zero-terminated file name or path */
    SpecRelative = 9 /* spec: a RelativeOpenSpec */
};

/* Whence values of seek. */
enum { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };

typedef intptr_t (*BlockCloseFn)(BlockHandle handle);
typedef intptr_t (*BlockReadFn)(BlockHandle handle, uint8_t* buffer, uint32_t size,
                                uint32_t* count);
typedef intptr_t (*BlockSeekFn)(BlockHandle handle, uint32_t whence, int32_t offset);
typedef intptr_t (*BlockTellFn)(BlockHandle handle, uint32_t* position);
typedef intptr_t (*BlockOpenFn)(BlockHandle* newHandle, uintptr_t specKind, const void* spec,
                                uintptr_t one);

/*
 * The host's file object begins with these seven words; the filter never looks past them.
 * A host embeds BlockFile as the first member of its own object.
 */
struct BlockFile {
    BlockCloseFn close; /* 0: releases the handle; result ignored, handle not used again */
    BlockReadFn read;   /* 1: reads at the current position, stores the count (0 at the end) */
    void* slot2;        /* 2: never called */
    BlockSeekFn seek;   /* 3: whence 0 from the start, 2 from the end; others passed through */
    BlockTellFn tell;   /* 4: stores the position at which the next read begins */
    void* slot5;        /* 5: never called */
    BlockOpenFn open;   /* 6: stores a new handle for the file the spec names */
};

enum { RelativeNameSize = 256 };

/* Names a file by its bare name, to be found next to the file of the base handle. */
typedef struct RelativeOpenSpec {
    BlockHandle base;
    char name[RelativeNameSize]; /* no directory part, zero-terminated */
} RelativeOpenSpec;

/* ---- Buffered character stream -------------------------------------------------------- */

enum { CharBufferSize = 2048 };

/*
 * A 2048-byte read buffer in front of a BlockHandle. The stream's position is
 * base + count - left (unsigned 32-bit, left sign-extended).
 */
typedef struct CharHandle {
    int16_t left;   /* buffered bytes not yet handed out; negative once the data are exhausted */
    uint32_t count; /* valid bytes in buffer, as the last read reported; at most 2048 */
    uint32_t base;  /* file position of buffer[0] */
    uint8_t buffer[CharBufferSize];
    uint8_t* next; /* the next byte to hand out, while left > 0 */
    BlockHandle block;
} CharHandle;

/* ---- Instance record ----------------------------------------------------------------- */

typedef struct SaveBlock {
    uint32_t savePos;
    int16_t row;
    int16_t section;
} SaveBlock;

typedef struct PcxProc {
    /* SaveBlock: these three fields, 8 bytes, are what VwGetData copies out. */
    uint32_t savePos; /* stream position recorded by VwStreamTell */
    int16_t row;      /* rows already delivered in the current section */
    int16_t section;  /* current section (page), from 0 */

    int16_t loadedSection; /* section whose set-up is loaded; -1 when none */
    int16_t sectionCount;  /* sections known so far */
    uint16_t fileId;
    uint32_t pageStart; /* offset of the current image's header */
    uint32_t pageEnd;   /* offset where the current image ends; 0 until known */
    uint8_t version;
    uint8_t encoding; /* kept, never consulted */
    uint8_t bitsPerPlane;
    uint16_t xMin, yMin, xMax, yMax;
    int16_t hRes, vRes; /* kept, never consulted */
    uint16_t planes;
    int16_t bytesPerLine;
    uint16_t paletteInfo;
    int16_t width;
    int16_t height;
    uint8_t paletteKind;
    CharHandle* file;
    uint16_t busy;     /* 1 while VwStreamRead runs */
    uint8_t* lineBuf;  /* one scanline as stored, all planes one after another */
    uint8_t* packBuf;  /* converted scanline, or null when no conversion is needed */
    uint8_t* plane[4]; /* start of each plane inside lineBuf; null above planes */
    uint8_t* outBuf;   /* where conversions write: packBuf */
    BitmapInfo bitmapInfo;
    uint16_t rawData; /* 1 for uncompressed Snapshot rows, 0 for run-length PCX rows */
    SoRoutine soRoutines[SoRoutineCount]; /* ids 1-13, then 15, 16, 14, then 17-65 */
    uint32_t user1;
    uint32_t user2;
    /* Beyond the specified record: the extensions the host asked for with VwSetExtensions, 0
     * from VwAllocProc on. */
    uint32_t extensions;
} PcxProc;

/* ---- Filter information ---------------------------------------------------------------- */

enum { VwPcxIdEntries = 10, VwPcxIdNameSize = 41, VwPcxIdUsed = 3, VwPcxIdUsedFlag = 4 };

typedef struct VwPcxIdEntry {
    uint16_t id;                /* file-type id, 0 in empty entries */
    uint8_t flag;               /* VwPcxIdUsedFlag in used entries, 0 in empty ones */
    char name[VwPcxIdNameSize]; /* NUL-terminated, NUL-filled */
} VwPcxIdEntry;

PCX_EXPORT extern const VwPcxIdEntry VwPcxId[VwPcxIdEntries];

/* VwGetInfo ids. */
enum {
    InfoSaveSize = 1,    /* 16-bit: 8 */
    InfoWord2 = 2,       /* 16-bit: 112 */
    InfoWord3 = 3,       /* 16-bit: 0 */
    InfoWord4 = 4,       /* 16-bit: 400 */
    InfoIdTableSize = 5, /* 16-bit: 440 */
    InfoTypeCount = 6,   /* 16-bit: 3 */
    InfoTypeIds = 7,     /* three 16-bit words */
    InfoBuildDate = 8,   /* "Oct 12 1995" with its NUL, 12 bytes */
    InfoBuildTime = 9,   /* "16:59:03" with its NUL, 9 bytes */
    InfoWord10 = 10,     /* 16-bit: 0 */
    InfoWord11 = 11,     /* 16-bit: 0 */
    InfoMarker = 12      /* 32-bit: VwInfoMarkerValue */
};

/* The fixed 32-bit marker answered for InfoMarker. */
#define VwInfoMarkerValue 0x50435846u /* "PCXF" */

/* ---- OpenInfo: filled by VwStreamOpen ------------------------------------------------ */

enum {
    OpenInfoKind = 4,     /* first word */
    OpenInfoRevision = 3, /* second word */
    OpenInfoNameSize = 41
};

typedef struct OpenInfo {
    uint16_t kind;               /* OpenInfoKind */
    uint16_t revision;           /* OpenInfoRevision */
    char name[OpenInfoNameSize]; /* the file type's name, NUL-terminated */
} OpenInfo;

/* ---- Routine table ----------------------------------------------------------------------- */

typedef void (*VwRoutine)(void);

enum {
    RtnStreamOpen = 0,
    RtnStreamSection = 1,
    RtnStreamRead = 2,
    RtnStreamTell = 3,
    RtnStreamSeek = 4,
    RtnGetInfo = 5,
    RtnGetData = 6,
    RtnSetData = 7,
    RtnLocalUp = 8,
    RtnLocalDown = 9,
    RtnAllocProc = 10,
    RtnFreeProc = 11,
    RtnSetUser = 12,
    RtnSetSoRtn = 13,
    RtnStreamClose = 14,
    RtnNull15 = 15,
    RtnNull16 = 16,
    RtnStreamReadRecord = 17,
    RtnDoSpecial = 18,
    RtnTableSize = 19, /* room a host of version 19 or more provides */
    RtnTableSizeBefore19 = 18,
    RtnDoSpecialVersion = 19 /* lowest host version that receives slot 18 */
};

typedef intptr_t (*VwStreamOpenFn)(CharHandle* fp, uint16_t fileId, intptr_t unused, OpenInfo* info,
                                   PcxProc* proc);
typedef intptr_t (*VwStreamSectionFn)(CharHandle* fp, PcxProc* proc);
typedef intptr_t (*VwStreamReadFn)(CharHandle* fp, PcxProc* proc);
typedef intptr_t (*VwStreamTellFn)(CharHandle* fp, PcxProc* proc);
typedef intptr_t (*VwStreamSeekFn)(CharHandle* fp, PcxProc* proc);
typedef void (*VwStreamCloseFn)(CharHandle* fp, PcxProc* proc);
typedef intptr_t (*VwGetInfoFn)(void* answer, uint16_t id, intptr_t unused);
typedef void (*VwGetDataFn)(void* buffer, PcxProc* proc);
typedef void (*VwSetDataFn)(const void* buffer, PcxProc* proc);
typedef void (*VwLocalUpFn)(BlockHandle block, CharHandle** fp, PcxProc* proc);
typedef void (*VwLocalDownFn)(CharHandle* fp, BlockHandle* block, intptr_t unused);
typedef PcxProc* (*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(PcxProc* proc);
typedef void (*VwSetUserFn)(uint32_t user1, uint32_t user2, PcxProc* proc);
typedef void (*VwSetSoRtnFn)(int16_t id, SoRoutine routine, PcxProc* proc);
typedef void (*VwStreamReadRecordFn)(intptr_t a, intptr_t b, intptr_t c);
typedef void (*VwDoSpecialFn)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                              intptr_t f);
typedef void (*VwGetRtnsFn)(VwRoutine* table, uint16_t hostVersion);
typedef uint32_t (*VwSetExtensionsFn)(uint32_t extensions, PcxProc* proc);

/*
 * ---- Order of calls ------------------------------------------------------------------------
 *
 * For each file, with `table` filled by VwGetRtns and every call below made through it:
 *
 *   proc = VwAllocProc()                       the instance record
 *   VwLocalUp(block, &fp, proc)                wraps the host's file object in a stream
 *   VwSetSoRtn(id, routine, proc), ...         the output routines (after VwLocalUp)
 *   VwSetUser(user1, user2, proc)              the values passed last to every routine
 *   VwStreamOpen(fp, fileId, 0, &info, proc)   nothing has been read from fp yet
 *   loop:
 *     VwStreamSection(fp, proc)                announces the section: kind, BitmapInfo, palette
 *     VwStreamRead(fp, proc), ...              rows and breaks, until OutBreak answers non-zero
 *     after BreakSectionEnd: the next VwStreamSection; after BreakFileEnd: done
 *   VwStreamClose(fp, proc)                    the section's buffers
 *   VwLocalDown(fp, &block, 0)                 the stream is freed, the file object handed back
 *   VwFreeProc(proc)
 *
 * Between any two stream calls the host may record where it stands (VwStreamTell, then
 * VwGetData for the 8-byte SaveBlock) and later return there (VwSetData, VwStreamSeek, then
 * VwStreamRead), on the same instance or on one taken down with VwLocalDown and brought up
 * again with VwLocalUp (whose output routines must then be installed again). Every stream call
 * takes the current stream first and stores it in the record before anything else.
 *
 * The stream driver's states follow from the record: no section loaded (after VwStreamOpen);
 * a section set up (its buffers held); rows delivered; the section's end (BreakSectionEnd, a
 * further section known); the file's end (BreakFileEnd). A section that cannot be set up holds
 * no buffers, is not announced and delivers nothing.
 *
 * A library built for debugging (without NDEBUG) stops at an assertion when a call is given a
 * null record, stream, table or buffer where the entry point below uses one, or breaks this order
 * where the record shows it: VwStreamRead after a section's end (BreakSectionEnd or BreakFileEnd)
 * with no VwStreamSection or VwStreamSeek between. A release build goes on as it always has.
 */

/* The one entry point a host looks up by name: fills slots 0 to 17 of `table` with the entry
 * points below (15 and 16 null), and slot 18 too when hostVersion is RtnDoSpecialVersion or
 * more, so `table` needs RtnTableSizeBefore19 or RtnTableSize slots. May be called at any time. */
PCX_EXPORT void VwGetRtns(VwRoutine* table, uint16_t hostVersion);

/* ---- Extensions: beyond the specified interface, for hosts that ask ----------------------
 *
 * VwSetExtensions is not in the routine table: a host that wants an extension looks the name up
 * (dlsym) beside VwGetRtns, and a library without it is one that offers none. A host that never
 * calls it sees exactly the specified behaviour.
 *
 * ExtRgbaRows: a PCX or DCX section of version 5 with 4 planes of 8 bits is announced as
 * ImageRgb24 | ImageAlpha at 32 bits per pixel, with no palette, and each row is delivered as
 * 4 * width bytes: red, green, blue and alpha (planes 0 to 3) of each pixel. Without it such a
 * section announces 32 bits per pixel with a palette and delivers no row, only its breaks. */
enum { ExtRgbaRows = 0x01 };

/* Sets the extensions of one instance, replacing those set before (0 turns them all off), and
 * answers the ones this library grants: those of `extensions` it knows. Called with a record
 * from VwAllocProc, at any time after it; each section set up afterwards follows them, a section
 * already set up keeps the layout it has. */
PCX_EXPORT uint32_t VwSetExtensions(uint32_t extensions, PcxProc* proc);

/* ---- Entry points reached through the routine table ---------------------------------- */

/* Records the stream and the file type (IdPcx, IdDcx or IdSnapshot) in the record: one section
 * known, none loaded. Fills `info` with OpenInfoKind, OpenInfoRevision and the type's name (the
 * name is left as it was for an id of none of the three). Reads nothing; answers 0. */
PCX_EXPORT intptr_t VwStreamOpen(CharHandle* fp, uint16_t fileId, intptr_t unused, OpenInfo* info,
                                 PcxProc* proc);
/* Starts the record's current section (0 after open, the next one after BreakSectionEnd): sets it
 * up from its header unless it is the one loaded, then calls OutSectionKind, OutBitmapInfo and
 * sends the palette. Answers 0, or -1 when the section's header is refused or the heap is
 * exhausted; then no output routine is called. */
PCX_EXPORT intptr_t VwStreamSection(CharHandle* fp, PcxProc* proc);
/* Delivers rows from where the section stands: for each row one OutScanline call (at 1, 4, 8 and
 * 24 bits per pixel) and one OutBreak call (BreakRow, or at the section's last row
 * BreakSectionEnd or BreakFileEnd); returns once OutBreak answers non-zero in its low 16 bits.
 * Answers 0, or -1 at once when the section was not set up. */
PCX_EXPORT intptr_t VwStreamRead(CharHandle* fp, PcxProc* proc);
/* Records the stream's position in the record (the SaveBlock's savePos). Answers 0. */
PCX_EXPORT intptr_t VwStreamTell(CharHandle* fp, PcxProc* proc);
/* Returns to the position of the SaveBlock in the record (put there by VwSetData): sets up its
 * section when another one is loaded, without announcing it, and moves the stream to savePos.
 * Answers 0, or -1 when the section cannot be set up. VwStreamRead goes on from there. */
PCX_EXPORT intptr_t VwStreamSeek(CharHandle* fp, PcxProc* proc);
/* Gives the section's buffers back. The record may then be opened again or freed. */
PCX_EXPORT void VwStreamClose(CharHandle* fp, PcxProc* proc);
/* Writes the answer for `id` (the Info... ids) at `answer`; answers 1, or 0 for an unknown id,
 * which writes nothing. Needs no instance. */
PCX_EXPORT intptr_t VwGetInfo(void* answer, uint16_t id, intptr_t unused);
/* Copies the record's SaveBlock (savePos, row, section: 8 bytes) to `buffer`. */
PCX_EXPORT void VwGetData(void* buffer, PcxProc* proc);
/* Copies a SaveBlock from `buffer` into the record; VwStreamSeek then returns there. */
PCX_EXPORT void VwSetData(const void* buffer, PcxProc* proc);
/* Stores at *fp a new stream over the host's file object (null when memory runs out) and sets
 * every output routine of the record to SODummy. Before VwStreamOpen, and again to resume
 * after VwLocalDown. */
PCX_EXPORT void VwLocalUp(BlockHandle block, CharHandle** fp, PcxProc* proc);
/* Frees the stream and stores its file object, still open, at *block (null when fp is null). */
PCX_EXPORT void VwLocalDown(CharHandle* fp, BlockHandle* block, intptr_t unused);
/* A new instance record, its contents undefined until VwLocalUp and VwStreamOpen; null when
 * memory runs out. */
PCX_EXPORT PcxProc* VwAllocProc(void);
/* Frees the record (after VwStreamClose, which gives its buffers back). */
PCX_EXPORT void VwFreeProc(PcxProc* proc);
/* The two values passed last to every output routine. */
PCX_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, PcxProc* proc);
/* Installs the output routine for id (SoIdFirst to SoIdLast; others are ignored); null installs
 * SODummy. After VwLocalUp, which resets them all. */
PCX_EXPORT void VwSetSoRtn(int16_t id, SoRoutine routine, PcxProc* proc);
/* Do nothing. */
PCX_EXPORT void VwStreamReadRecord(intptr_t a, intptr_t b, intptr_t c);
PCX_EXPORT void VwDoSpecial(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);

/* Exported, not in the table; they do nothing. */
PCX_EXPORT void VwGetSectionData(intptr_t a, intptr_t b);
PCX_EXPORT void VwSetSectionData(intptr_t a, intptr_t b);

/* Stands in for any output routine: does nothing, answers its first argument. */
PCX_EXPORT intptr_t SODummy(intptr_t first, ...);

/*
 * ---- Internal steps ------------------------------------------------------------------------
 *
 * Every function of the library is exported by its name, and so are the steps below, which the
 * entry points use. Hosts do not need them. A host that calls them anyway gives them a record
 * as the entry points leave it: a stream in `file`, and for the row steps a section set up by
 * InitSectionData (lineBuf of planes * bytesPerLine bytes, the plane pointers into it, outBuf
 * of ((width * bitsPerPixel) >> 3) + 1 bytes); they write only inside those buffers.
 */

/* The failure value of the two opens: a handle whose bits are all set. */
#define VwBlockOpenFailed ((BlockHandle)(intptr_t)-1)
#define VwCharBlockOpenFailed ((CharHandle*)(intptr_t)-1)

/* Block file access: the host's file operations, each failure answered as -1. */
PCX_EXPORT intptr_t VwBlockRead(BlockHandle block, void* buffer, uint16_t size, uint16_t* count);
PCX_EXPORT intptr_t VwBlockSeek(BlockHandle block, int32_t offset, uint16_t whence);
PCX_EXPORT uint32_t VwBlockTell(BlockHandle block); /* 0xFFFFFFFF when tell fails */
PCX_EXPORT intptr_t VwBlockClose(BlockHandle block);
PCX_EXPORT BlockHandle VwBlockOpen(BlockHandle block, const char* name, uint16_t mode);
PCX_EXPORT CharHandle* VwCharBlockOpen(CharHandle* fp, const char* name, uint16_t mode);
PCX_EXPORT intptr_t VwCharBlockClose(CharHandle* fp);

/* The buffered character stream. */
PCX_EXPORT CharHandle* VwBlockToChar(BlockHandle block);
PCX_EXPORT BlockHandle VwCharToBlock(CharHandle* fp);
PCX_EXPORT intptr_t vxfilbuf(CharHandle* fp);
PCX_EXPORT uint32_t VwCharTell(CharHandle* fp);
PCX_EXPORT intptr_t VwCharSeek(CharHandle* fp, int32_t offset, int16_t whence);
PCX_EXPORT int16_t fget_short(PcxProc* proc);
PCX_EXPORT int32_t fget_long(PcxProc* proc);

/* Section set-up, row decoding and conversion, palettes. */
PCX_EXPORT int32_t InitSectionData(PcxProc* proc);
PCX_EXPORT intptr_t DeInitSectionData(PcxProc* proc);
PCX_EXPORT void* SUAlloc(uint32_t size);
PCX_EXPORT void DeliverRow(PcxProc* proc);
PCX_EXPORT void LoadPlanes(PcxProc* proc);
PCX_EXPORT void Build4BitData(PcxProc* proc);
PCX_EXPORT void Build8BitData(PcxProc* proc);
PCX_EXPORT void SendPalette(PcxProc* proc);
PCX_EXPORT void CreateDefaultPalette(PcxProc* proc);
PCX_EXPORT void CreateEightPalette(PcxProc* proc);
PCX_EXPORT void CreateDefault256Palette(PcxProc* proc);
PCX_EXPORT void Get16Palette(PcxProc* proc);
PCX_EXPORT void Get256Palette(PcxProc* proc);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PCXFILTER_H */
