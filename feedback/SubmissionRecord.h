#pragma once
// What a form submission leaves behind: the record, its dated file, and the
// confirmation page the visitor gets.

#include "platform/loop/Exception.h"

#include <array>
#include <ctime>
#include <string>

LANTANA_EXCEPTION(ESubmissionFileError, Exception);

// The form fields, in the order they are read and stored.
extern const std::array<const char*, 10> SubmissionFieldNames;

// "IP地址：" in GB2312.
extern const std::string SubmissionAddressLabel;
// The confirmation page in GB2312.
extern const std::string ConfirmationPage;

// The longest body a form post may announce.
constexpr int MaxPostedDataLength = 1024 * 1024;

std::string BuildSubmissionRecord(std::time_t Time, const std::string& PeerAddr,
                                  const std::array<std::string, 10>& Values);
// "YYYYMMDDHHNNSS.txt" from the local time.
std::string SubmissionFileName(std::time_t Time);
// Whether FileName (without folder) has the form of a submission file name.
bool IsSubmissionFileName(const std::string& FileName);
// Whether Document names a submission file lying in ProgramFolder.
bool IsSubmissionRecordPath(const std::string& Document, const std::string& ProgramFolder);

// Appends Record to the file at Path (created readable by the owner only)
// and flushes it to disk. Throws ESubmissionFileError when the record could
// not be stored whole; the file is then left as it was.
void AppendSubmissionRecord(const std::string& Path, const std::string& Record);

std::string ConfirmationAnswer(const std::string& Version);
// A refusal of a post the form cannot read, Status ("413 Request Entity
// Too Large") in its status line and its page; the connection closes after it.
std::string StatusPageAnswer(const std::string& Version, const std::string& Status);
