#pragma once
// The error of a call on a descriptor: the sockets' own exception, which the
// loop's watch throws too when the system refuses it a descriptor.

#include "platform/loop/Exception.h"

#include <cstring>
#include <string>

class ESocketException : public Exception {
public:
    explicit ESocketException(std::string AMessage, int AErrorCode = 0)
        : Exception(std::move(AMessage)), ErrorCode(AErrorCode) {}
    std::string ClassName() const override { return "ESocketException"; }

    int ErrorCode; // errno, or 0 when the message is the socket's own text
};

// "Error " + code + " in function " + step, CR LF, the description.
inline std::string ErrorInFunction(int ErrorCode, const std::string& Step, const std::string& Description)
{
    return "Error " + std::to_string(ErrorCode) + " in function " + Step + "\r\n" + Description;
}

// The same with the system's description of the code.
inline std::string SystemErrorMessage(int ErrorCode, const std::string& Step)
{
    return ErrorInFunction(ErrorCode, Step, std::strerror(ErrorCode));
}
