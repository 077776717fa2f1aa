#include "server/CompressionCache.h"

#include <zlib.h>

#include <utility>

namespace {

// What an entry costs besides its form: its name, links and counts.
constexpr std::size_t EntryOverheadBytes = 128;

// Within 1% of the best zlib makes, at 1.6 times its speed (measured on
// pages, scripts and headers).
constexpr int CompressionLevel = 6;

// Source's bytes from its position to its end in gzip form; nullptr when
// the form passes MaxFormBytes or the source cannot be read whole.
std::shared_ptr<const std::string> Gzip(TStream& Source, std::size_t MaxFormBytes)
{
    z_stream stream{};
    // 16 above the window's bits asks for the gzip wrapper.
    if (deflateInit2(&stream, CompressionLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    auto form = std::make_shared<std::string>();
    char input[65536];
    char output[65536];
    std::int64_t left = Source.Size() - Source.Position();
    int status = Z_OK;
    while (status == Z_OK) {
        int count = left > 0 ? Source.Read(input, sizeof input) : 0;
        if (left > 0 && count <= 0)
            break; // cut short while read: no form
        left -= count;
        stream.next_in = reinterpret_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(count);
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output);
            stream.avail_out = sizeof output;
            status = deflate(&stream, flush);
            form->append(output, sizeof output - stream.avail_out);
        } while (stream.avail_out == 0 && status == Z_OK);
        if (form->size() > MaxFormBytes)
            break;
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END || form->size() > MaxFormBytes)
        return nullptr;
    form->shrink_to_fit();
    return form;
}

} // namespace

TCompressionCache::TCompressionCache(std::size_t MaxTotalBytes, std::size_t MaxFormBytes, std::int64_t MaxSourceBytes)
    : FMaxTotalBytes(MaxTotalBytes), FMaxFormBytes(MaxFormBytes), FMaxSourceBytes(MaxSourceBytes)
{
}

std::size_t TCompressionCache::TEntry::Bytes() const
{
    return EntryOverheadBytes + Name.size() + (Form ? Form->size() : 0);
}

std::shared_ptr<const std::string> TCompressionCache::GzipForm(const std::string& Name, std::int64_t Size,
                                                               std::int64_t ModifiedTimeNs, TStream& Source)
{
    if (Size > FMaxSourceBytes)
        return nullptr;
    auto found = FByName.find(Name);
    if (found != FByName.end()) {
        TEntries::iterator entry = found->second;
        if (entry->Size == Size && entry->ModifiedTimeNs == ModifiedTimeNs) {
            FEntries.splice(FEntries.begin(), FEntries, entry);
            return entry->Form;
        }
        Drop(entry); // an older version
    }
    std::shared_ptr<const std::string> form = Gzip(Source, FMaxFormBytes);
    Keep({Name, Size, ModifiedTimeNs, form});
    return form;
}

void TCompressionCache::Keep(TEntry Entry)
{
    const std::size_t bytes = Entry.Bytes();
    if (bytes > FMaxTotalBytes)
        return;
    while (FTotalBytes + bytes > FMaxTotalBytes)
        Drop(std::prev(FEntries.end()));
    FEntries.push_front(std::move(Entry));
    FByName[FEntries.front().Name] = FEntries.begin();
    FTotalBytes += bytes;
}

void TCompressionCache::Drop(TEntries::iterator Entry)
{
    FTotalBytes -= Entry->Bytes();
    FByName.erase(Entry->Name);
    FEntries.erase(Entry);
}

TCompressionCache& SiteCompressionCache()
{
    static TCompressionCache cache;
    return cache;
}
