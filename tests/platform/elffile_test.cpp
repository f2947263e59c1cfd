/*
 * Feeds real shared libraries, and damaged copies of one, to platform::ReadExportedFunctionNames
 * and platform::CheckLoadableSegments, and compares result codes and names. Damage is done in
 * memory: a small image editor copies a header out, the test changes it, and the editor copies it
 * back. The bytes are then written to a temporary folder, because both functions take a path. The
 * two disagree on purpose about broken input: the name reader answers ENOEXEC, while the segment
 * check answers ELIBBAD, or 0 for a file the loader turns down itself.
 */
#include "platform/elffile.h"

#include "tests/support/libraryfiles.h"
#include "tests/support/tempfolder.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <link.h>

#include <gtest/gtest.h>

namespace {

using Names = QList<QByteArray>;

// Starts from an empty list on each call, so names found after a failure were put there by the
// reader itself.
Names ReadNames(const QString& path, int& code)
{
    Names names;
    code = platform::ReadExportedFunctionNames(path, names);
    return names;
}

// Edits the ELF headers of a copy of a real library (this machine's class and byte order).
class CElfImage
{
public:
    // The array shares its data with the caller's until the first write through a non-const
    // data(), which detaches it. The original therefore stays intact for the next image built from
    // it.
    explicit CElfImage(const QByteArray& bytes) : m_bytes(bytes) {}

    // Returns a copy: a change to it reaches the image through SetHeader alone.
    ElfW(Ehdr) Header() const { return Get<ElfW(Ehdr)>(0); }
    void SetHeader(const ElfW(Ehdr)& header) { Put(0, header); }

    // Gives the first match, or -1. Index 0 is the reserved null section in ELF, so a caller that
    // asks for an index above 0 rules out both.
    int SectionOfType(uint32_t type) const
    {
        for (int i = 0; i < Header().e_shnum; ++i) {
            if (Section(i).sh_type == type)
                return i;
        }
        return -1;
    }
    // Steps by the size of the struct, not by e_shentsize, and does not check the index, so it
    // needs an image whose file header is still intact. With 64-byte entries, section 3 lies at
    // e_shoff + 192.
    ElfW(Shdr) Section(int index) const { return Get<ElfW(Shdr)>(Header().e_shoff + index * sizeof(ElfW(Shdr))); }
    void SetSection(int index, const ElfW(Shdr)& section) { Put(Header().e_shoff + index * sizeof(ElfW(Shdr)), section); }

    // Points the name of every symbol of a symbol table at `offset` in its string table.
    void SetSymbolNames(int symbolTable, uint32_t offset)
    {
        // The table header is read once before the loop, so writing symbols cannot move its
        // bounds. The step is sh_entsize, which must not be 0 or the loop would stand still; the
        // end condition leaves out a last entry that is only partly there.
        const ElfW(Shdr) table = Section(symbolTable);
        for (size_t at = table.sh_offset; at + sizeof(ElfW(Sym)) <= table.sh_offset + table.sh_size; at += table.sh_entsize) {
            ElfW(Sym) symbol = Get<ElfW(Sym)>(at);
            symbol.st_name = offset;
            Put(at, symbol);
        }
    }

    QByteArray& Bytes() { return m_bytes; }

private:
    template <class T>
    T Get(size_t offset) const
    {
        // Copied with memcpy because an offset in the file need not be aligned for T. The range
        // must lie inside the bytes, as sliced() requires.
        T value{};
        const QByteArrayView piece = QByteArrayView(m_bytes).sliced(qsizetype(offset), qsizetype(sizeof value));
        std::memcpy(&value, piece.data(), sizeof value);
        return value;
    }
    template <class T>
    void Put(size_t offset, const T& value)
    {
        // No range check here: offset plus the size of the value must stay within m_bytes.
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    }

    QByteArray m_bytes;
};

} // namespace

TEST(ElfExports, ListsDefinedGlobalAndWeakFunctionsSortedByTheirBytes)
{
    int code = -1;
    const Names names = ReadNames(QStringLiteral(TESSORA_EXPORTKINDS), code);
    EXPECT_EQ(code, 0);
    // Not listed: a variable, a weak reference defined nowhere, an import, a hidden function.
    EXPECT_EQ(names, Names({"Data", "Missing", "Protected", "ProtectedGetVersion", "Resolved", "ResolvedGetVersion",
                            "Weak", "WeakGetVersion"}));

    const Names many = ReadNames(QStringLiteral(TESSORA_MANYPAIRSARC), code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(many.size(), 24);
    // Every upper-case letter's byte is below every lower-case letter's.
    EXPECT_EQ(many.first(), QByteArray("Bz2"));
    // Indexes 0 to 13 are the 14 names with an upper-case initial, so 14 is the first lower-case
    // one.
    EXPECT_EQ(many[13], QByteArray("ZipGetVersion"));
    EXPECT_EQ(many[14], QByteArray("arj"));
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
}

TEST(ElfExports, FilesThatAreNoElfFilesOrCannotBeReadFail)
{
    CTestFolder folder;
    int code = 0;
    EXPECT_TRUE(ReadNames(QStringLiteral(TESSORA_NOT_A_LIBRARY), code).isEmpty());
    EXPECT_EQ(code, ENOEXEC);
    ReadNames(folder / QStringLiteral("missing.so"), code);
    EXPECT_EQ(code, ENOENT);
    // Passing the folder itself must give the code of a file that is not ELF, not EISDIR.
    ReadNames(folder.Path(), code);
    EXPECT_EQ(code, ENOEXEC);
}

// Whatever a damaged library claims, the reader stays inside the file, allocates nothing
// beyond its size, and lists nothing that the intact library does not export.
TEST(ElfExports, DamagedLibrariesAreReadSafely)
{
    const QByteArray original = ReadFileBytes(QStringLiteral(TESSORA_PAIRARC));
    ASSERT_FALSE(original.isEmpty());
    const CElfImage intact(original);
    const int dynsym = intact.SectionOfType(SHT_DYNSYM);
    ASSERT_GT(dynsym, 0);
    // The sh_link of a dynamic symbol table is the index of the string table that holds its names.
    const int dynstr = int(intact.Section(dynsym).sh_link);
    const ElfW(Off) shoff = intact.Header().e_shoff;
    int code = -1;
    CTestFolder folder;
    const Names all = ReadNames(QStringLiteral(TESSORA_PAIRARC), code);
    ASSERT_EQ(code, 0);
    // The baseline: names read from damaged copies are checked against this list.
    ASSERT_EQ(all, Names({"Helper", "Zip", "ZipGetVersion"}));

    struct Case
    {
        const char* name;
        std::function<void(CElfImage&)> damage;
        int code; // expected result; for 0 the names may be fewer than the intact ones
    };
    // Turns a change of the file header into a damage function: copy out, change, put back. The
    // change is captured by value, since the function is stored in the table and called long after
    // the argument is gone.
    const auto header = [](auto change) {
        return [change](CElfImage& image) {
            ElfW(Ehdr) h = image.Header();
            change(h);
            image.SetHeader(h);
        };
    };
    // The same for one section header; the index refers to the intact layout.
    const auto section = [](int index, auto change) {
        return [index, change](CElfImage& image) {
            ElfW(Shdr) s = image.Section(index);
            change(s);
            image.SetSection(index, s);
        };
    };
    // Several offsets sit just below the largest value of their type, so that a sum wraps: ~0 - 8
    // plus a 24-byte symbol gives 15 in 64 bits, which looks like a place inside the file. The
    // cases with code 0 leave a readable structure in which names are out of reach, or, with
    // e_shoff 0, no section table at all.
    const Case cases[] = {
        {"empty file", [](CElfImage& image) { image.Bytes().clear(); }, ENOEXEC},
        {"cut inside the identification", [](CElfImage& image) { image.Bytes().truncate(10); }, ENOEXEC},
        {"cut inside the file header", [](CElfImage& image) { image.Bytes().truncate(40); }, ENOEXEC},
        {"cut before its last segment, losing the section headers",
         [](CElfImage& image) { image.Bytes() = CutBeforeLastSegment(image.Bytes()); }, ENOEXEC},
        {"cut inside the section headers", [shoff](CElfImage& image) { image.Bytes().truncate(qsizetype(shoff) + 70); },
         ENOEXEC},
        {"other byte order", [](CElfImage& image) { image.Bytes()[EI_DATA] = char(ELFDATA2MSB); }, ENOEXEC},
        {"unknown class", [](CElfImage& image) { image.Bytes()[EI_CLASS] = 7; }, ENOEXEC},
        {"section headers far past the end", header([](ElfW(Ehdr)& h) { h.e_shoff = ~ElfW(Off)(0) - 16; }), ENOEXEC},
        {"section header entries too small", header([](ElfW(Ehdr)& h) { h.e_shentsize = 8; }), ENOEXEC},
        {"more section headers than the file holds", header([](ElfW(Ehdr)& h) { h.e_shnum = 0xFFFF; h.e_shentsize = 0xFFFF; }),
         ENOEXEC},
        {"a section count in the first header beyond the file",
         [shoff](CElfImage& image) {
             ElfW(Ehdr) h = image.Header();
             h.e_shnum = 0;
             image.SetHeader(h);
             ElfW(Shdr) first;
             std::memcpy(&first, image.Bytes().constData() + shoff, sizeof first);
             // With e_shnum 0, ELF keeps the section count in sh_size of the first section header.
             // A count of 2^60 times 64 bytes is 2^66, which wraps to 0 in 64 bits, so a plain
             // product would seem to fit in the file.
             first.sh_size = ElfW(Xword)(1) << 60;
             std::memcpy(image.Bytes().data() + shoff, &first, sizeof first);
         },
         ENOEXEC},
        {"symbols at an offset that wraps around", section(dynsym, [](ElfW(Shdr)& s) { s.sh_offset = ~ElfW(Off)(0) - 8; }),
         ENOEXEC},
        {"symbol table larger than the file", section(dynsym, [](ElfW(Shdr)& s) { s.sh_size = ElfW(Xword)(1) << 40; }),
         ENOEXEC},
        {"symbol entries of size zero", section(dynsym, [](ElfW(Shdr)& s) { s.sh_entsize = 0; }), ENOEXEC},
        {"string table link out of range", section(dynsym, [](ElfW(Shdr)& s) { s.sh_link = 0xFFFF; }), ENOEXEC},
        {"string table link to the symbol table itself", section(dynsym, [dynsym](ElfW(Shdr)& s) { s.sh_link = dynsym; }),
         ENOEXEC},
        {"string table past the end", section(dynstr, [](ElfW(Shdr)& s) { s.sh_offset = ~ElfW(Off)(0) - 2; }), ENOEXEC},
        {"string table of one byte: every name past its end", section(dynstr, [](ElfW(Shdr)& s) { s.sh_size = 1; }), 0},
        {"string table cut inside its names", section(dynstr, [](ElfW(Shdr)& s) { s.sh_size /= 2; }), 0},
        {"names far past the string table's end",
         [dynsym](CElfImage& image) { image.SetSymbolNames(dynsym, 0xFFFFFF00u); }, 0},
        {"no section headers", header([](ElfW(Ehdr)& h) { h.e_shoff = 0; }), 0},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so damages do not add up.
        CElfImage image(original);
        c.damage(image);
        const QString path = folder.WriteFile(QStringLiteral("damaged.so"), image.Bytes());
        const Names names = ReadNames(path, code);
        EXPECT_EQ(code, c.code) << c.name;
        // A string table cut in half can end inside a name. A shortened one such as "ZipG" is not
        // in the list and fails here.
        for (const QByteArray& name : names) {
            EXPECT_TRUE(all.contains(name)) << c.name << ": " << name.constData();
        }
        // A failure must not hand out a partial list.
        if (c.code != 0) {
            EXPECT_TRUE(names.isEmpty()) << c.name;
        }
    }
}

// The loader would map what the program headers name without looking at the file's size.
TEST(ElfSegments, ALibraryWhoseLoadableSegmentsReachPastItsEndIsRefused)
{
    const QByteArray original = ReadFileBytes(QStringLiteral(TESSORA_PAIRARC));
    ASSERT_FALSE(original.isEmpty());
    const ElfW(Ehdr) header = CElfImage(original).Header();
    CTestFolder folder;
    // Writes under one file name again and again; each call replaces the previous image.
    const auto check = [&](const QByteArray& bytes) {
        return platform::CheckLoadableSegments(folder.WriteFile(QStringLiteral("image.so"), bytes));
    };
    const auto withHeader = [&](auto change) {
        CElfImage image(original);
        ElfW(Ehdr) h = image.Header();
        change(h);
        image.SetHeader(h);
        return image.Bytes();
    };

    EXPECT_EQ(platform::CheckLoadableSegments(QStringLiteral(TESSORA_PAIRARC)), 0);
    // What the loader refuses by itself is left to it.
    EXPECT_EQ(platform::CheckLoadableSegments(QStringLiteral(TESSORA_NOT_A_LIBRARY)), 0);
    EXPECT_EQ(platform::CheckLoadableSegments(folder / QStringLiteral("missing.so")), 0);
    // Eight bytes do not even fill the 16 of the ELF identification, so this counts as no ELF
    // file. The 40 bytes tried below hold the identification but not the whole 64-bit file header,
    // and that is ELIBBAD.
    EXPECT_EQ(check(original.left(8)), 0);

    EXPECT_EQ(check(CutBeforeLastSegment(original)), ELIBBAD);
    EXPECT_EQ(check(original.left(40)), ELIBBAD);
    // Ends the file 10 bytes into the first program header.
    EXPECT_EQ(check(original.left(qsizetype(header.e_phoff) + 10)), ELIBBAD);
    EXPECT_EQ(check(withHeader([](ElfW(Ehdr)& h) { h.e_phoff = ~ElfW(Off)(0) - 4; })), ELIBBAD);
    EXPECT_EQ(check(withHeader([](ElfW(Ehdr)& h) { h.e_phentsize = 4; })), ELIBBAD);
    // A segment whose offset and size wrap around.
    CElfImage image(original);
    ElfW(Phdr) segment;
    const size_t at = header.e_phoff;
    std::memcpy(&segment, image.Bytes().constData() + at, sizeof segment);
    // The edit below proves something only if it hits a loadable segment.
    ASSERT_EQ(segment.p_type, uint32_t(PT_LOAD));
    // In 64 bits this is 2^64 - 17, so adding a file size of 17 or more wraps to a small number
    // that seems to lie inside the file.
    segment.p_offset = ~ElfW(Off)(0) - 16;
    std::memcpy(image.Bytes().data() + at, &segment, sizeof segment);
    EXPECT_EQ(check(image.Bytes()), ELIBBAD);
}
