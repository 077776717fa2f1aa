#pragma once
// What a request accepts of a file's forms and which form it already holds:
// Accept-Encoding, entity tags and If-None-Match.

#include <cstdint>
#include <string>

// Accept-Encoding names gzip (or x-gzip), or "*" without naming it, with a
// weight above 0. No header accepts nothing but the file as it is.
bool AcceptsGzip(const std::string& AcceptEncoding);

// The types worth compressing: text, and the formats made of text or of
// instructions that compress as well (scripts, JSON, SVG, XML, WebAssembly).
bool CompressibleType(const std::string& ContentType);

// W/"<size hex>-<modification time in ns hex>", with Suffix after a dash
// when given: a form of the file has a tag of its own.
std::string WeakEntityTag(std::int64_t Size, std::int64_t ModifiedTimeNs, const std::string& Suffix = "");

// If-None-Match's list holds Tag by the weak comparison, or is "*".
bool EntityTagListMatches(const std::string& IfNoneMatch, const std::string& Tag);
