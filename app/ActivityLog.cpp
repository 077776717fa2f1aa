// The activity log: the only writer of DisplayMemo.
#include "app/AppBaseForm.h"

void TAppBaseForm::AppendLogLine(const std::string& Line)
{
    TStrings& lines = DisplayMemo->Lines();
    lines.BeginUpdate();
    try {
        while (lines.Count() > 100)
            lines.Delete(0);
        lines.Add(Line);
    } catch (...) {
        lines.EndUpdate();
        DisplayMemo->ScrollCaret();
        throw;
    }
    lines.EndUpdate();
    DisplayMemo->ScrollCaret();
    if (LogEcho)
        LogEcho(Line);
}

void TAppBaseForm::LogRequestHeader(TObject* Client)
{
    if (!DisplayHeaderCheckBox->Checked())
        return;
    auto* connection = static_cast<THttpConnection*>(Client);
    int number = 0;
    for (const std::string& line : connection->HeaderLines)
        AppendLogLine("HDR" + std::to_string(++number) + ") " + line);
}
