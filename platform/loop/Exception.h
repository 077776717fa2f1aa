#pragma once
// Errors are exceptions with fixed messages; ClassName() names the class
// the way error texts show it ("500 ESocketException: ...").

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage) : Message(std::move(AMessage)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    virtual std::string ClassName() const { return "Exception"; }

    std::string Message;
};

// Declares an exception class derived from Base with its own class name.
#define LANTANA_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                          \
    public:                                                             \
        using Base::Base;                                               \
        std::string ClassName() const override { return #Name; }        \
    }

// The class name of any exception, for error texts.
std::string ExceptionClassName(const std::exception& E);
