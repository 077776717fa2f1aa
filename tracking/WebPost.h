#pragma once
// TWebPost: submits an HTML form from the program. Its items go as a
// form-urlencoded POST to Action on Server, port 80; the whole answer is
// read, pending messages being processed between its blocks; a failed
// request is reported through OnError or, without a handler, in the
// application's error report.

#include "platform/loop/Component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TWebPost;

class TWebPostItem {
public:
    std::string Name;
    std::string Value;
};

class TWebPostItems {
public:
    explicit TWebPostItems(TWebPost* AOwner) : FOwner(AOwner) {}
    TWebPostItems(const TWebPostItems&) = delete;
    // Copies the other collection's items; the owner stays.
    TWebPostItems& operator=(const TWebPostItems& Source);

    TWebPost* Owner() const { return FOwner; }
    TWebPostItem* Add();
    TWebPostItem* Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    TWebPost* FOwner;
    std::vector<std::unique_ptr<TWebPostItem>> FItems;
};

using TWebPostError = TEvent<TObject* /*Sender*/, const std::string& /*ErrorStr*/, std::int32_t /*ErrorCode*/>;

// The items as an HTML 4.01 form-urlencoded body: name=value pairs joined
// by "&"; letters and digits stay, a space is "+", every other byte %XX.
std::string EncodeFormItems(const TWebPostItems& Items);

class TWebPost : public TComponent {
public:
    static constexpr int ServerPort = 80;
    static constexpr std::uint32_t ReadBlockSize = 4096;

    explicit TWebPost(TComponent* AOwner = nullptr);

    std::string Server;
    std::string Action;
    TWebPostItems& Items() { return FItems; }
    void SetItems(const TWebPostItems& Value) { FItems = Value; }
    // The answer's body from the last post.
    const std::string& Response() const { return FResponse; }

    TWebPostError OnError;

    // True when the request was sent and the whole answer read; the
    // answer's status is not looked at.
    bool Post();

protected:
    virtual void DoError(const std::string& ErrorStr, std::int32_t ErrorCode);

private:
    void ReportSendError();

    TWebPostItems FItems;
    std::string FResponse;
};
