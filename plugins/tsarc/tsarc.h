/*
 * libtsarc: Tessora's own archiver library, on libarchive. It follows the common archiver
 * interface (archivers/archiverapi.h) with the prefix "TsArc":
 *
 *   int32_t  TsArc(void* window, const char* commandLine, char* output, uint32_t size);
 *   uint16_t TsArcGetVersion(void);      returns TSARC_VERSION (100 meaning 1.00)
 *   void     TsArcSetProgress(ArchiverProgressFn callback, void* context);
 *   int32_t  TsArcList(void* window, const char* commandLine, ArchiverListEntryFn entry,
 *                      void* context, char* output, uint32_t size);
 *   int32_t  TsArcRepack(void* window, const char* commandLine,
 *                        const ArchiverRepackSource* sources, uint32_t count,
 *                        char* output, uint32_t size, uint32_t* failed);
 *
 * These five are the only symbols the library exports. It opens no windows: `window` is
 * ignored. A call does its whole job before it returns; calls share no state, and calls
 * on different threads may run at the same time.
 *
 * Progress (the interface's optional progress entry point): a callback registered on a
 * thread is called during that thread's commands at every entry and after every block of
 * at most 1 MiB of data. The figures are bytes:
 *   x          the archive file read so far, against its size;
 *   a, u       the files of FOLDER read so far (the holes of sparse files included),
 *              against their total size; u counts the old archive first (its bytes read,
 *              against its size), then FOLDER's files. The check that follows (see a, u)
 *              goes on counting the data it reads back, and the total holds both from
 *              the start (for u, once the check starts: the old archive's data is known
 *              only then). Where LZMA compresses (7z and xz, lzma, lzip at any level but
 *              0), which takes some sixteen times as long as reading back, sixteen bytes
 *              read back count as one. xz compresses blocks of several
 *              MiB per thread: its figure counts what has been compressed, and it calls at
 *              least every tenth of a second while it works, also after the last entry.
 *              7z calls again with the last entry and figure every tenth of a second
 *              while it waits for its compressor threads, most at the end.
 *   TsArcList  the archive read so far, against its size;
 *   TsArcRepack the source archives read for the plan, with no total yet (0); then, as
 *              a goes on from there: the data fed and the check, against a total of all.
 * A non-zero return stops the command: x removes the file it was writing (files already
 * complete stay), a and u leave no new file (an existing ARCHIVE stays as it was; zip,
 * gzip and 7z drop the blocks their threads have not compressed yet), and the
 * call returns TSARC_E_CANCELLED.
 *
 * Command line: UTF-8, split into words as a Windows command line is split: spaces and
 * tabs separate words, a double quote starts or ends a quoted run in which spaces are
 * ordinary, the quotes themselves are dropped, and nothing else is special (a backslash is
 * an ordinary character). A quote left open runs to the end of the line. A word that holds
 * a quote is never taken as an option.
 *
 *   x [options] ARCHIVE FOLDER/ [PATTERN...]   extract ARCHIVE into FOLDER
 *   a [options] ARCHIVE FOLDER/ [PATTERN...]   create ARCHIVE from the content of FOLDER
 *   u [options] ARCHIVE FOLDER/ [PATTERN...]   as a, keeping the entries of an existing
 *                                              ARCHIVE that FOLDER does not replace
 *
 * Options (before ARCHIVE; "--" ends them; "-lN" and "-l N" are the same):
 *   -l N        compression level on the format's own scale (zip, 7z, gzip, bzip2, xz:
 *               0-9; zstd: 1-22); ignored by tar, cpio and iso. Default: the format's.
 *   -t N        compressor threads for xz, zstd, zip, gzip and 7z, and the threads the
 *               check inflates zip and gzip data on; 0 or absent: one per available
 *               core (zip, gzip and 7z take at most 64, the check at most one per core).
 *   -f NAME     write the format NAME instead of the one the archive name gives; NAME is
 *               written as a name ending: zip, 7z, tar, tar.gz, gz, cpio, iso, ...
 *   -c CHARSET  the legacy encoding of names that are not valid UTF-8 (any iconv name);
 *               default CP932. Used wherever an archive is read (x, and u's old archive).
 *   -n          a, u: no read-back check of the new archive (see below); it is made by
 *               default.
 *
 * PATTERN: "*.*" and "*" select everything, as does no pattern at all. Any other pattern
 * is a shell glob (fnmatch, "*" also matching "/") on an entry's relative path; an entry is
 * selected when its path or the path of one of its parent folders matches.
 *
 * x: the format is found from the content, never from the name: zip, 7z, rar, rar5,
 *   lha/lzh, cab, iso9660, tar, cpio, ar, warc, rpm, each possibly compressed with gzip,
 *   bzip2, xz, lzma, lzip, zstd, lz4 or compress; and a single compressed file, which
 *   becomes one file named after ARCHIVE without its last extension ("notes.txt.gz" gives
 *   "notes.txt", "notes" gives "notes.out"). A compressed stream is read as a tar only
 *   when a tar header checks out in it: a stream that a tar reader would take for an empty
 *   archive is one only when it holds nothing but zeros, at most 10240 bytes of them (an
 *   end marker and its padding); anything else, a disk image starting with zeros say, is a
 *   single compressed file. xar is not read (libarchive 3.6 can loop for ever on one).
 *   ARCHIVE must be a regular file. FOLDER is created when missing. Entries keep their
 *   permission bits and times; owners are not restored. An entry for the archive's root
 *   ("." or "./", as every ISO 9660 image has) leaves FOLDER's own mode and times as they
 *   were: FOLDER is the caller's. An ar archive's own indexes (a static library's
 *   symbol index "/" or "__.SYMDEF", its table of long names "//") are no members:
 *   each gets a warning line and is not extracted. Device nodes, named pipes and
 *   sockets (and hard links to them) are not created: each gets a warning line. Names
 *   that are absolute, hold a ".." component or lead through a symbolic link are refused
 *   with TSARC_E_UNSAFE.
 *   Data is never passed off as good when a check says otherwise: data that fails its
 *   archive's check (a zip entry's CRC, a gzip trailer, the CRC32 of a stored RAR 4 or
 *   RAR 5 file, which libarchive 3.6 leaves unchecked), an entry whose data ends before
 *   the size its header gives, a RAR 5 archive that ends before its end-of-archive header,
 *   and a compressed stream that fails a check anywhere up to its end (every compressed
 *   stream is read to its end, also after a tar inside it has ended) are TSARC_E_READ,
 *   even where libarchive only warns. Any warning from the disk side (a write that fails
 *   or falls short: a full disk; a time or mode that cannot be set) is TSARC_E_WRITE.
 *   What no check covers, so that damage there can go unnoticed: the data in tar, cpio,
 *   ar, iso9660 and warc (none of them holds a checksum of it); a stream in lzma (.lzma)
 *   or compress (.Z), which carry no check value; zstd and lz4 streams written without
 *   their optional checksum; names, times and modes in a zip (its CRC covers the data
 *   only); a RAR 4 archive cut exactly between two entries (RAR 4 archives need not end
 *   with an end marker); the CRC of a RAR file split over volumes, of an encrypted one,
 *   and of a RAR archive inside a compression filter.
 *   The extraction stops at the first failure, and a file whose data could not be read or
 *   written completely is removed, never left half written. At the end every entry the
 *   output lists is checked in FOLDER: it must be there as what it was (its type, a
 *   file's size, a link's target) and still be the very file extraction made, or the call
 *   fails with TSARC_E_WRITE and names it (a later entry that the file system takes for
 *   the same name, one that folds case say, would have replaced it). An entry that a
 *   later entry of the same name replaced gets a warning line; a folder listed again
 *   replaces nothing. While a call of x runs, the
 *   process's working directory is FOLDER (the host must not depend on it from other
 *   threads); it is restored before the call returns.
 *   Names: a name that is not valid UTF-8 is read in the -c charset, so one archive may mix
 *   both kinds; one valid in neither is kept as its bytes, with a warning. An LZH entry's
 *   code-page extension, where it has one, names the charset of its names. A "/" where
 *   the charset needs the second byte of a character is read as the "\\" it was (RAR 4
 *   and LZH level 0 names come from libarchive with every byte 0x5C made "/", also the
 *   second byte of CP932 表); in CAB names "\\" separates folders. A zip name flagged
 *   UTF-8 that is not UTF-8 is read again from its local header, in the -c charset; where
 *   that cannot be done (a symbolic link entry) the call fails with TSARC_E_READ. Names
 *   and link targets in pax tar, in zip flagged UTF-8 and in 7z, and names in zip's Info-ZIP
 *   Unicode Path fields, in RAR (5, and 4 with the Unicode flag), in CAB with the UTF-8
 *   attribute and in LZH's UTF-8 code page, come out byte for byte as stored, in no Unicode normalization of their own
 *   (libarchive 3.6 would make them NFC, so that "café" with U+00E9 and with e + U+0301
 *   became one file); a 7z header packed otherwise than with LZMA or LZMA2, a zip link
 *   target that is compressed, an LZH archive that starts with a program and Joliet names
 *   in iso9660 without Rock Ridge keep libarchive's NFC form.
 *
 * a, u: the format follows the end of ARCHIVE's file name (ASCII letters in any case):
 *   .zip .jar                     zip, deflate (stored at level 0 and for empty files),
 *                                 names in UTF-8 (flagged so where not ASCII), Unix
 *                                 modes, owners and times, Zip64 where sizes, offsets or
 *                                 the number of entries need it
 *   .7z                           7z, one solid LZMA2 folder compressed on every core,
 *                                 level 5 unless -l says otherwise (levels as 7-Zip's,
 *                                 0 storing); the header packed too. Entries as 7-Zip
 *                                 for Unix keeps them: Unix modes, modification times,
 *                                 a symbolic link as a file holding its target; every
 *                                 file's CRC and the header's. Sizes and CRCs are those
 *                                 of the data read. Memory stays bounded: a block (at
 *                                 most four dictionaries) and an encoder per thread.
 *                                 A hard link that u would keep from an old tar cannot
 *                                 be written: TSARC_E_WRITE.
 *   .tar                          tar (POSIX pax, plain ustar where that suffices; a
 *                                 pax header keeps sub-second modification times)
 *   .tar.gz .tgz                  tar + gzip      .tar.bz2 .tbz2 .tbz   tar + bzip2
 *   .tar.xz .txz                  tar + xz        .tar.zst .tzst        tar + zstd
 *   .tar.lz4                      tar + lz4       .tar.lz               tar + lzip
 *                                 (zstd and lz4 with their content checksum)
 *   .tar.lzma                     tar + lzma
 *   .gz .bz2 .xz .zst .lz4 .lz .lzma  a single compressed file when exactly one entry is
 *                                 to be written and it is a regular file (its content
 *                                 only: no name, mode or time is kept); otherwise, as the
 *                                 .tar.* form. u on such a name keeps the old entries only
 *                                 when the old archive is a tar.
 *   .cpio                         cpio (SVR4 "newc"), with inode numbers of its own
 *                                 that tell its files and their other names apart
 *   .iso                          ISO 9660 level 3 with Rock Ridge and Joliet (a file
 *                                 of 4 GiB or more in several extents)
 *   FOLDER is walked recursively in byte order of the names, folders before their
 *   content; entries are stored with names relative to FOLDER, with their permission bits,
 *   owners and times; symbolic links are stored as links, never followed; in tar, hard
 *   links are stored as links, other formats hold a copy. Sockets, pipes and devices are
 *   skipped with a warning, as is ARCHIVE itself when it lies inside FOLDER. File data is
 *   streamed, never held whole in memory; the holes of sparse files are not read, and
 *   the archive gets zeros for them. zip and gzip are deflated on every core (-t), in
 *   blocks of 1 MiB, with a few blocks in memory per thread; a failure of any thread
 *   fails the call. An entry the format cannot hold fails the call (a file too large for
 *   cpio); it is never left out. A time the format cannot hold (iso: 1900-2155 in local
 *   time; cpio and zip: 1970 to 2106-02-07 06:28:15 UTC; 7z: from 1601) is stored as the
 *   nearest time it holds, with a warning that names the entry.
 *   The archive is written to an unnamed file in ARCHIVE's folder (O_TMPFILE) that gets
 *   ARCHIVE's name only when every entry was written, so that a new ARCHIVE leaves
 *   nothing beside it however the call ends, even when the process is killed; where the
 *   file system has no unnamed files, to a temporary file ".tsarc-XXXXXX" in that folder
 *   that replaces ARCHIVE by a rename, removed on failure. Either way an existing ARCHIVE
 *   is left as it was by a failure. An existing ARCHIVE is replaced through such a
 *   temporary name too; a call killed while its file has that name leaves it behind, and
 *   each a or u removes from ARCHIVE's folder those of the caller's user that no running
 *   call holds (a call keeps its file locked). When an existing ARCHIVE is replaced, the
 *   new one reaches the disk before the rename. The new ARCHIVE gets the
 *   mode a newly created file gets (0666 less the umask).
 *   The check: once the new archive is complete, and before it gets ARCHIVE's name, it
 *   is read back with libarchive's reader (our own zip, gzip and 7z writers included:
 *   none of their code reads it; xz is decompressed first by liblzma's decoder on every
 *   core, gzip and a zip's deflated files are inflated by the check's own inflaters
 *   (libdeflate, or zlib) on every core, in cuts whose every start is proved, to the end
 *   of each stream, and their CRC-32s compared) and compared with what the writer was
 *   given. Every
 *   entry must be there once, none more, with its name byte for byte (a folder's with or
 *   without its closing "/"), its type, hard link or symbolic link target, permission
 *   bits, modification time, size and data. The data is compared by a 128-bit XXH3 hash
 *   taken while each file was fed to the writer (each file is read once) and another
 *   taken while it is read back. What a format cannot hold is not compared:
 *     modification times are compared to the second (7z: to 100 ns), and only within
 *     the range the format holds: zip 1970 to 2106 (its Unix time field; outside it a
 *     DOS time, in local time, stands in), cpio 1970 to 2106, iso 1900 to 2155, 7z from
 *     1970 (it holds earlier times, which libarchive's reader gives as 1970), tar any;
 *     a single compressed file (.gz, .xz, ...) holds no name, type, mode or time: its
 *     data alone is compared;
 *     owners, access and change times are not compared.
 *   A name that is not UTF-8 fails the check in zip, whose writer can only store it with
 *   U+FFFD for its stray bytes (the warning says so); 7z keeps such bytes as 7-Zip for
 *   Unix does (U+EF00 + the byte), and the check reads them so.
 *   A difference, a missing or an extra entry, and an archive that cannot be read back
 *   fail the call with TSARC_E_VERIFY, its error line naming the first entry that
 *   differs and what differs; no new archive is left, an existing ARCHIVE stays as it
 *   was. Progress goes on through the check: `done` counts the data read back after the
 *   files fed (a sixteenth of it where LZMA compresses, see Progress), against a total
 *   of both, and each entry name is marked
 *   ARCHIVER_ENTRY_CHECKING; a stop during the check is a stop as during the writing.
 *   u reads the old archive whatever its format and writes the format the name gives:
 *   first the old entries that no selected entry of FOLDER replaces (same relative path),
 *   then the entries of FOLDER. Without an existing ARCHIVE, u is a.
 *
 * TsArcList: an x command line whose FOLDER is "" (x [options] ARCHIVE "" [PATTERN...]).
 *   Each entry the extraction would make (patterns applied; device nodes, pipes and
 *   sockets left out) is handed over with its normalized relative path, its size from
 *   the header (ARCHIVER_SIZE_UNKNOWN where the header does not give it, as for a single
 *   compressed file) and its kind; a hard link counts as a file. A name that leaves the
 *   folder is refused with TSARC_E_UNSAFE, before or after earlier entries were handed
 *   over; an archive that cannot be read fails as x fails. Progress: the archive read.
 *
 * TsArcRepack: an a command line whose FOLDER is "" and that takes every file (no
 *   pattern but "*.*" or "*"); each source an x command line with FOLDER "" or a plain
 *   file with its name. The headers of every source are read first; then the new archive
 *   is written as a would write a folder into which every source had been extracted or
 *   copied in turn, each archive read a second time for its data:
 *     the later entry of a normalized name wins, folders merge, a folder that only
 *     entries inside it imply is made (mode 0777 less the umask, the time of the call);
 *     a folder a source writes into after an earlier source made it gets the time of the
 *     call, as a real one would; entries are owned by the caller and keep their
 *     permission bits, modification and access times (the time of the call where the
 *     archive holds none) and link targets, links with every permission; a single
 *     compressed file is named as x names it, and its data is read in the first pass
 *     too, for its size; device nodes, pipes and sockets are left out with a warning.
 *   Refused as x refuses them, with TSARC_E_UNSAFE and *failed the source: a name that
 *   leaves the folder, a path through a link an earlier entry made. Declined with
 *   ARCHIVER_REPACK_DECLINED, nothing written, a warning saying why: a command line
 *   that is not such an a command, a source's that is not such an x command, a hard
 *   link, a set-user or set-group ID bit (which extraction may drop), a file where a
 *   folder must be or a folder and a file of the same name, a plain file that is not a
 *   regular file. Options, format choice, progress (the data fed, then the check),
 *   stop, the check and the new file's life are those of a; a failure to read a source
 *   sets *failed to it, any other failure to count.
 *
 * Output: the library writes into `output` (which it always NUL-terminates when size > 0)
 * UTF-8 lines ending in "\n": one line per entry ("x NAME", "a NAME", or "k NAME" for an
 * entry u kept), warnings ("warning: NAME: TEXT"), the error that ended the call
 * ("error: NAME: TEXT", TEXT being libarchive's message, or the system's text for errno
 * where libarchive gives none), and last a summary line. When the whole report would pass
 * size - 1 bytes (4095), entry lines are left out from the end and a line
 * "N entries not listed" follows the last one listed; warnings, the error and the summary
 * are always kept. Control characters in names are shown as "?", bytes that are not
 * UTF-8 as U+FFFD.
 *
 * Result: TSARC_OK (0) on success, warnings included; every failure is one of the codes
 * below, all at or above ARCHIVER_FAILURE_MIN (0x8000).
 */
#ifndef TESSORA_TSARC_H
#define TESSORA_TSARC_H

#include "archivers/archiverapi.h"

#define TSARC_VERSION 100

#define TSARC_OK 0
/* The command line: an unknown command letter or option, a missing argument, a bad
   option value, an unknown -f NAME or -c CHARSET, a level the format refuses. */
#define TSARC_E_CMDLINE 0x8001
/* ARCHIVE cannot be opened: missing, a folder or another file that is not a regular
   file, no permission (x, and u's old archive). */
#define TSARC_E_OPEN 0x8002
/* ARCHIVE cannot be read: damaged, truncated, the device failed, or an entry's name
   cannot be read at all. */
#define TSARC_E_READ 0x8003
/* x: the content is in no format the library reads. a, u: the name (or -f) gives no
   format the library writes. */
#define TSARC_E_FORMAT 0x8004
/* x, TsArcList, TsArcRepack: an entry would be written outside FOLDER (absolute name,
   "..", through a link). */
#define TSARC_E_UNSAFE 0x8005
/* Writing failed: a file or folder of the extraction, or the new archive (disk full,
   file too large, no permission, the destination's folder missing). */
#define TSARC_E_WRITE 0x8006
#define TSARC_E_NOMEMORY 0x8007
/* a, u: FOLDER, or a file or folder inside it, cannot be read. */
#define TSARC_E_SOURCE 0x8008
/* An entry is encrypted; the library takes no passwords. */
#define TSARC_E_ENCRYPTED 0x8009
/* The host's progress callback asked the call to stop. */
#define TSARC_E_CANCELLED 0x800A
/* a, u: the new archive, read back, does not hold what was written (see the check). */
#define TSARC_E_VERIFY 0x800B

#endif
