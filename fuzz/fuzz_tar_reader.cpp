// Fuzzes the tar reader on archive files, plain or gzip-compressed: any bytes give entries or a
// fault, never a read beyond the bytes; the entries stay within the archive (the inflate limit for
// a compressed one), and the file entries written into a new archive read back the same.
#include "fuzz/FuzzSupport.h"
#include "support/archives/TarArchive.h"
#include "support/archives/TarReader.h"
#include "support/files/ArchiveFile.h"

#include <vector>

namespace {

// Small enough that an input inflating beyond it is found quickly.
constexpr std::size_t kFuzzInflateLimit = std::size_t{1} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv::File;
    if (size == 0) {
        return 0;
    }
    // The first byte says whether the rest is a gzip-compressed archive.
    const bool gzip = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    static ZuvoFuzz::MemoryFile memoryFile;
    TarReadStatus status = TarReadStatus::Ended;
    const std::vector<FileContent> entries = read_tar_file(memoryFile.hold(file), gzip, status, kFuzzInflateLimit);
    ZuvoFuzz::require(status != TarReadStatus::Unreadable, "the archive file cannot be read");
    ZuvoFuzz::require(gzip || (status != TarReadStatus::BadCompression && status != TarReadStatus::TooLarge),
                      "a plain archive reports a compression fault");
    ZuvoFuzz::require(!gzip || !(status == TarReadStatus::BadCompression || status == TarReadStatus::TooLarge) ||
                          entries.empty(),
                      "a compression fault still gives entries");
    std::size_t held = 0;
    for (const FileContent& entry : entries) {
        ZuvoFuzz::require(entry.bytes.size() == entry.status.size, "entry size and data differ");
        ZuvoFuzz::require(entry.path.size() <= 100, "entry name longer than its field");
        held += entry.bytes.size() + archiveBlockSize;
    }
    ZuvoFuzz::require(held <= (gzip ? kFuzzInflateLimit : file.size()), "entries hold more than the archive");

    // The file entries (a directory entry cannot be written) in a new archive read back the same.
    TarArchive archive;
    std::vector<const FileContent*> files;
    for (const FileContent& entry : entries) {
        if ((entry.status.kind & kindDirectory) == 0) {
            ZuvoFuzz::require(archive.add_entry(entry.bytes, entry.path), "a read entry cannot be written again");
            files.push_back(&entry);
        }
    }
    append_archive_end(archive.bytes);
    TarReadStatus again = TarReadStatus::Ended;
    const std::vector<FileContent> reread = read_tar_entries(archive.bytes, again);
    ZuvoFuzz::require(again == TarReadStatus::Ended, "a written archive does not read to its end");
    ZuvoFuzz::require(reread.size() == files.size(), "a written archive reads a different number of entries");
    for (std::size_t i = 0; i < files.size(); ++i) {
        ZuvoFuzz::require(reread[i].path == files[i]->path && reread[i].bytes == files[i]->bytes,
                          "a written entry reads back differently");
    }
    return 0;
}
