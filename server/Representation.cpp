/*
 * Picks the bytes an answer sends for a file and the header values that describe them.
 * ChooseRepresentation prefers a gzip file lying beside the original, then the cache's gzip form,
 * and otherwise falls back to the file itself. The chosen stream is held until TakeBody hands it
 * over.
 */
#include "server/Representation.h"
#include "server/ContentCoding.h"
#include "server/GzipBeside.h"

#include <utility>

TRepresentation::TRepresentation(std::unique_ptr<TFileStream> File) : TRepresentation(std::move(File), {})
{
}

TRepresentation::TRepresentation(std::unique_ptr<TFileStream> File, TRepresentationLines Lines)
    : FFile(std::move(File)), FSize(FFile->Size()), FLastModified(FFile->ModifiedTime()), FLines(std::move(Lines))
{
}

TRepresentation::TRepresentation(std::shared_ptr<const std::string> Form, TDateTime LastModified,
                                 TRepresentationLines Lines)
    : FForm(std::make_unique<TSharedBytesStream>(std::move(Form))), FSize(FForm->Size()), FLastModified(LastModified),
      FLines(std::move(Lines))
{
}

// Call it once: the stream moves to the caller. Size, LastModified and Lines still answer
// afterwards, being stored apart.
std::unique_ptr<TStream> TRepresentation::TakeBody(std::int64_t Offset, std::int64_t Length)
{
    if (FForm) {
        FForm->SetSpan(Offset, Length);
        return std::move(FForm);
    }
    FFile->SetSpan(Offset, Length);
    return std::move(FFile);
}

TRepresentation ChooseRepresentation(const TRepresentationRequest& Request, const std::string& FileName,
                                     const std::string& ContentType, std::unique_ptr<TFileStream> File,
                                     TCompressionCache& Cache)
{
    TRepresentationLines identity;
    identity.EntityTag = WeakEntityTag(File->Size(), File->ModifiedTimeNs());
    identity.VaryAcceptEncoding = CompressibleType(ContentType);
    // Vary is already set here, so a compressible file sent plain still tells that its form
    // depends on Accept-Encoding.
    if (!identity.VaryAcceptEncoding || !Request.Range.empty() || !AcceptsGzip(Request.AcceptEncoding))
        return TRepresentation(std::move(File), identity);
    TRepresentationLines gzip = identity;
    gzip.ContentEncoding = "gzip";
    if (std::unique_ptr<TFileStream> beside = NewerGzipBeside(FileName, File->ModifiedTimeNs())) {
        // Size and time are those of the gzip file, since that is what gets sent.
        gzip.EntityTag = WeakEntityTag(beside->Size(), beside->ModifiedTimeNs(), "gzip");
        return TRepresentation(std::move(beside), gzip);
    }
    // The minimum concerns only compressing here; a smaller file's gzip neighbour has already been
    // taken above.
    if (File->Size() < MinCompressedFileBytes)
        return TRepresentation(std::move(File), identity);
    std::shared_ptr<const std::string> form = Cache.GzipForm(FileName, File->Size(), File->ModifiedTimeNs(), *File);
    if (!form)
        return TRepresentation(std::move(File), identity);
    gzip.EntityTag = WeakEntityTag(File->Size(), File->ModifiedTimeNs(), "gzip");
    return TRepresentation(std::move(form), File->ModifiedTime(), gzip);
}
