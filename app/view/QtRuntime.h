#pragma once
// The toolkit's application object for the run: with widgets when there is
// a display, the event loop alone when headless.

#include <memory>

class QCoreApplication;

class TQtRuntime {
public:
    TQtRuntime(int& Argc, char** Argv, bool Windowed);
    ~TQtRuntime();
    TQtRuntime(const TQtRuntime&) = delete;
    TQtRuntime& operator=(const TQtRuntime&) = delete;

    bool Windowed() const { return FWindowed; }

private:
    bool FWindowed;
    std::unique_ptr<QCoreApplication> FApplication;
};
