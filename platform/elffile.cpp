/*
 * Inspects ELF files without loading them, to tell whether their loadable segments lie inside the
 * file and which functions they export. Both public functions open the file through CBoundedFile,
 * check its identification, and pick the 32-bit or 64-bit structures for shared templates.
 * Structures are copied out in the machine's own byte order, so IsNativeElf has to pass before any
 * header is decoded. They treat unreadable files differently: CheckLoadableSegments raises no
 * objection, while ReadExportedFunctionNames returns an error.
 */
#include "platform/elffile.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NATIVE_DATA = ELFDATA2LSB;
#else
constexpr unsigned char NATIVE_DATA = ELFDATA2MSB;
#endif

// Reads pieces of one file, refusing any piece that does not lie inside it.
class CBoundedFile
{
public:
    CBoundedFile() = default;
    ~CBoundedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CBoundedFile(const CBoundedFile&) = delete;
    CBoundedFile& operator=(const CBoundedFile&) = delete;

    // Meant to be called once per object. If a check after the open fails, the destructor still
    // closes the descriptor.
    int Open(const QString& path)
    {
        // A FIFO must not make the open wait for a writer; what was opened is looked at below.
        m_fd = ::open(EncodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return errno;
        struct stat st;
        // Asks the open descriptor and not the path, so the answer is about the very file that
        // will be read.
        if (::fstat(m_fd, &st) != 0)
            return errno;
        if (!S_ISREG(st.st_mode))
            return ENOEXEC;
        m_nSize = uint64_t(st.st_size);
        return 0;
    }

    uint64_t Size() const { return m_nSize; }

    int Read(uint64_t offset, uint64_t size, QByteArray& bytes) const
    {
        // Subtracts instead of adding, since offset + size could wrap around for values taken from
        // a header. In a file of 100 bytes, offset 90 with size 20 is refused because only 10
        // remain.
        if (offset > m_nSize || size > m_nSize - offset)
            return ENOEXEC;
        // Allocated only after the range check, so a false size in a header cannot ask for more
        // than the file's length.
        bytes.resize(qsizetype(size));
        uint64_t done = 0;
        while (done < size) {
            // pread may deliver less than asked for, so the loop goes on from the bytes already
            // read.
            const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(size - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            // The file became shorter than it was when opened.
            if (n == 0)
                return ENOEXEC;
            done += uint64_t(n);
        }
        return 0;
    }

private:
    int m_fd = -1;
    uint64_t m_nSize = 0;
};

// A structure copied out of bytes the caller has checked to hold it.
template <class T>
T Decode(const QByteArray& bytes, uint64_t offset)
{
    T value;
    // Copied rather than cast, because an offset from the file need not be aligned for T.
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

// An undefined section marks an import. Default and protected visibility both pass. The ELF64
// macros serve 32-bit symbols too, as these fields are packed alike in both classes.
bool IsExportedFunction(unsigned char info, unsigned char other, uint16_t section)
{
    const unsigned type = ELF64_ST_TYPE(info);
    const unsigned binding = ELF64_ST_BIND(info);
    const unsigned visibility = ELF64_ST_VISIBILITY(other);
    return section != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC)
        && (binding == STB_GLOBAL || binding == STB_WEAK) && visibility != STV_HIDDEN && visibility != STV_INTERNAL;
}

template <class Sym>
int ReadSymbolNames(const CBoundedFile& file, const auto& symbolTable, const auto& stringTable, QList<QByteArray>& names)
{
    // The minimum entry size keeps Decode inside the table and also rules out a division by zero
    // below.
    if (symbolTable.sh_entsize < sizeof(Sym) || stringTable.sh_type != SHT_STRTAB)
        return ENOEXEC;
    QByteArray symbols;
    QByteArray strings;
    if (const int code = file.Read(symbolTable.sh_offset, symbolTable.sh_size, symbols))
        return code;
    if (const int code = file.Read(stringTable.sh_offset, stringTable.sh_size, strings))
        return code;
    // Rounds down, so a partial entry at the end is ignored: 100 bytes of 24-byte entries give 4.
    const uint64_t count = symbolTable.sh_size / symbolTable.sh_entsize;
    for (uint64_t i = 0; i < count; ++i) {
        const Sym symbol = Decode<Sym>(symbols, i * symbolTable.sh_entsize);
        if (!IsExportedFunction(symbol.st_info, symbol.st_other, symbol.st_shndx))
            continue;
        const uint64_t start = symbol.st_name;
        // A bad name offset drops this one symbol, not the whole file.
        if (start >= uint64_t(strings.size()))
            continue;
        // A name must end inside its table; one that runs off its end is no name.
        const char* begin = strings.constData() + start;
        const auto* end = static_cast<const char*>(std::memchr(begin, '\0', size_t(strings.size() - start)));
        // Unnamed symbols are left out.
        if (end && end != begin)
            names.append(QByteArray(begin, end - begin));
    }
    return 0;
}

template <class Ehdr, class Shdr, class Sym>
int ReadDynamicSymbolNames(const CBoundedFile& file, QList<QByteArray>& names)
{
    QByteArray bytes;
    if (const int code = file.Read(0, sizeof(Ehdr), bytes))
        return code;
    const Ehdr header = Decode<Ehdr>(bytes, 0);
    // The dynamic symbol table is found through the section headers; a file without
    // them lists nothing.
    if (header.e_shoff == 0)
        return 0;
    // The file's own entry size is the stride, as it may be larger than the structure known here.
    const uint64_t entrySize = header.e_shentsize;
    if (entrySize < sizeof(Shdr))
        return ENOEXEC;
    uint64_t count = header.e_shnum;
    if (count == 0) {
        // More sections than the header can count: the first section header holds the number.
        if (const int code = file.Read(header.e_shoff, sizeof(Shdr), bytes))
            return code;
        count = Decode<Shdr>(bytes, 0).sh_size;
    }
    // Dividing keeps count * entrySize from overflowing. A file of 1000 bytes with 64-byte entries
    // can hold at most 15, so a count of 16 is refused.
    if (count > file.Size() / entrySize)
        return ENOEXEC;
    QByteArray sections;
    if (const int code = file.Read(header.e_shoff, count * entrySize, sections))
        return code;
    for (uint64_t i = 0; i < count; ++i) {
        const Shdr section = Decode<Shdr>(sections, i * entrySize);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // sh_link is an index from the file and must be checked before it selects the string
        // table's header.
        if (section.sh_link >= count)
            return ENOEXEC;
        const Shdr strings = Decode<Shdr>(sections, uint64_t(section.sh_link) * entrySize);
        // A file has at most one dynamic symbol table.
        return ReadSymbolNames<Sym>(file, section, strings, names);
    }
    return 0;
}

// Every failed read becomes ELIBBAD here: a native ELF file too short for its own headers is a
// damaged library.
template <class Ehdr, class Phdr>
int CheckSegmentsInFile(const CBoundedFile& file)
{
    QByteArray bytes;
    if (file.Read(0, sizeof(Ehdr), bytes) != 0)
        return ELIBBAD;
    const Ehdr header = Decode<Ehdr>(bytes, 0);
    const uint64_t entrySize = header.e_phentsize;
    const uint64_t count = header.e_phnum;
    // Without program headers the entry size may be zero, so this returns before the division.
    if (count == 0)
        return 0;
    if (entrySize < sizeof(Phdr) || count > file.Size() / entrySize)
        return ELIBBAD;
    QByteArray table;
    if (file.Read(header.e_phoff, count * entrySize, table) != 0)
        return ELIBBAD;
    for (uint64_t i = 0; i < count; ++i) {
        const Phdr segment = Decode<Phdr>(table, i * entrySize);
        // Uses the size in the file, not in memory, because a segment may rightly be larger in
        // memory, the rest being filled with zeros. With 4096 bytes in the file, offset 4000 and
        // size 200 fail, as only 96 remain.
        if (segment.p_type == PT_LOAD && (segment.p_offset > file.Size() || segment.p_filesz > file.Size() - segment.p_offset))
            return ELIBBAD;
    }
    return 0;
}

// The identification of an ELF file of this machine's byte order.
bool IsNativeElf(const QByteArray& ident)
{
    // Needs at least EI_NIDENT bytes; both callers read exactly that many first.
    return std::memcmp(ident.constData(), ELFMAG, SELFMAG) == 0 && ident[EI_DATA] == char(NATIVE_DATA)
        && ident[EI_VERSION] == char(EV_CURRENT);
}

} // namespace

int CheckLoadableSegments(const QString& path)
{
    CBoundedFile file;
    QByteArray ident;
    // Zero here means no objection, not a valid library: what cannot be read or is not native ELF
    // is left for the loader to report.
    if (file.Open(path) != 0 || file.Read(0, EI_NIDENT, ident) != 0 || !IsNativeElf(ident))
        return 0;
    if (ident[EI_CLASS] == char(ELFCLASS64))
        return CheckSegmentsInFile<Elf64_Ehdr, Elf64_Phdr>(file);
    if (ident[EI_CLASS] == char(ELFCLASS32))
        return CheckSegmentsInFile<Elf32_Ehdr, Elf32_Phdr>(file);
    return 0;
}

int ReadExportedFunctionNames(const QString& path, QList<QByteArray>& names)
{
    names.clear();
    CBoundedFile file;
    if (const int code = file.Open(path))
        return code;
    QByteArray ident;
    if (const int code = file.Read(0, EI_NIDENT, ident))
        return code;
    if (!IsNativeElf(ident))
        return ENOEXEC;

    // Collected apart from names, so the caller gets either the complete list or, after an error,
    // an empty one.
    QList<QByteArray> found;
    // Stays in force when the class is neither 32-bit nor 64-bit.
    int code = ENOEXEC;
    if (ident[EI_CLASS] == char(ELFCLASS64))
        code = ReadDynamicSymbolNames<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, found);
    else if (ident[EI_CLASS] == char(ELFCLASS32))
        code = ReadDynamicSymbolNames<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, found);
    if (code != 0)
        return code;
    // Versioned symbols can list one name more than once; an export name table holds it once.
    std::sort(found.begin(), found.end());
    // unique drops only neighbouring duplicates, so it depends on the sort.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    names = std::move(found);
    return 0;
}

} // namespace platform
