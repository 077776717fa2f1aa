#pragma once
// DNS messages built by hand for the tests, independent of the client's
// own encoder.

#include <cstdint>
#include <string>
#include <vector>

namespace DnsTestWire {

inline std::string U16(unsigned Value)
{
    return {static_cast<char>((Value >> 8) & 0xFF), static_cast<char>(Value & 0xFF)};
}

inline std::string U32(std::uint32_t Value)
{
    return U16(Value >> 16) + U16(Value & 0xFFFF);
}

// "mx.example.test" as length-prefixed labels and the final zero byte.
inline std::string Labels(const std::string& Dotted)
{
    std::string wire;
    std::size_t start = 0;
    while (start < Dotted.size()) {
        std::size_t dot = Dotted.find('.', start);
        if (dot == std::string::npos)
            dot = Dotted.size();
        wire += static_cast<char>(dot - start);
        wire += Dotted.substr(start, dot - start);
        start = dot + 1;
    }
    return wire + '\0';
}

// Labels without the final zero byte, to be followed by a pointer.
inline std::string LabelsOnly(const std::string& Dotted)
{
    const std::string wire = Labels(Dotted);
    return wire.substr(0, wire.size() - 1);
}

inline std::string Pointer(unsigned Offset)
{
    return U16(0xC000 | Offset);
}

// The question of every test query starts right after the header.
const std::string ToQuestion = Pointer(12);

inline std::string Record(const std::string& Owner, unsigned Type, const std::string& Data)
{
    return Owner + U16(Type) + U16(1) + U32(3600) + U16(static_cast<unsigned>(Data.size())) + Data;
}

inline std::string Header(const std::string& Id, unsigned Flags, unsigned Questions, unsigned Answers)
{
    return Id + U16(Flags) + U16(Questions) + U16(Answers) + U16(0) + U16(0);
}

constexpr unsigned AnswerFlags = 0x8180; // response, RD, RA, no error

// An answer to Query: its ID and question, then Records.
inline std::string AnswerTo(const std::string& Query, const std::vector<std::string>& Records,
                            unsigned Flags = AnswerFlags)
{
    std::string answer = Header(Query.substr(0, 2), Flags, 1, static_cast<unsigned>(Records.size()))
                         + Query.substr(12);
    for (const std::string& record : Records)
        answer += record;
    return answer;
}

// Where the next record would start in AnswerTo(Query, Records).
inline std::size_t OffsetAfter(const std::string& Query, const std::vector<std::string>& Records)
{
    return AnswerTo(Query, Records).size();
}

} // namespace DnsTestWire
