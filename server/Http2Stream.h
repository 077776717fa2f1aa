#pragma once
// One HTTP/2 stream, served by an HTTP connection of its own: the request is
// written to that connection as the HTTP/1 request it stands for, over a
// local socket pair, and the answer read back from it is taken apart into
// the stream's head and body. So every handler, answer, condition, time
// limit and log line of a request is the one an HTTP/1 request gets.

#include "platform/loop/HandleWatch.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A header field of the answer, its name in lower case.
using THttp2Field = std::pair<std::string, std::string>;

class THttp2Stream final : public THandleWatch {
public:
    // The session's side of what the stream does.
    class TOwner {
    public:
        virtual ~TOwner() = default;
        // The answer's head has come, or more of its body, or its end.
        virtual void AnswerHeadReady(THttp2Stream& Stream) = 0;
        virtual void AnswerBodyReady(THttp2Stream& Stream) = 0;
        // The connection ended without a whole answer.
        virtual void AnswerFailed(THttp2Stream& Stream) = 0;
        // Body bytes of the request went on to the connection.
        virtual void BodyPassed(THttp2Stream& Stream, std::size_t Bytes) = 0;
    };

    THttp2Stream(TOwner& Owner, std::int32_t Id);
    ~THttp2Stream() override;

    const std::int32_t Id;

    // Collecting the request's head; false once it passed its bounds.
    bool AddField(const std::string& Name, const std::string& Value);
    // The HTTP/1 text of the request's head; empty when the pseudo fields
    // do not make a request.
    std::string RequestHead() const;
    bool IsHead() const { return FMethod == "HEAD"; }

    // Makes the pair with the head written into it; the connection's end
    // is returned, -1 when none could be made.
    int Open(const std::string& Head);
    void AddBody(const char* Data, std::size_t Size);
    // Body bytes taken from the client and not yet passed on.
    std::size_t BodyHeld() const { return FBodyQueued; }

    // The answer: valid once AnswerHeadReady has come.
    int Status() const { return FStatus; }
    const std::vector<THttp2Field>& Fields() const { return FFields; }
    // Takes up to Size body bytes; 0 with Ended() at the end.
    std::size_t TakeBody(std::uint8_t* Buffer, std::size_t Size);
    bool Ended() const { return FAnswerEnded && FAnswer.empty(); }
    // The whole body came that the head promised.
    bool Complete() const;

private:
    void Readable() override;
    void Writable() override;
    void FlushRequest();
    void ReadAnswer();
    bool ParseHead();
    void UpdateWatch();

    TOwner& FOwner;
    std::string FMethod;
    std::string FPath;
    std::string FAuthority;
    std::vector<std::string> FLines;
    std::size_t FHeadBytes = 0;
    bool FTooLarge = false;

    int FHandle = -1; // the session's end of the pair
    std::string FToConnection;
    std::size_t FBodyQueued = 0; // request body bytes among them
    std::string FAnswer;
    bool FHeadDone = false;
    bool FAnswerEnded = false;
    int FStatus = 0;
    std::vector<THttp2Field> FFields;
    std::int64_t FDeclaredLength = -1;
    std::int64_t FBodyTaken = 0;
};
