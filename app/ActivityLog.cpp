// The activity log: the only writer of DisplayMemo.
#include "app/AppBaseForm.h"
#include "app/LogEcho.h"

#include <vector>

void TAppBaseForm::AppendLogLine(const std::string& Line)
{
    TStrings& lines = DisplayMemo->Lines();
    lines.BeginUpdate();
    try {
        // A text with many line breaks takes many lines: they go in one step,
        // not one at a time.
        int surplus = lines.Count() - 100;
        if (surplus == 1)
            lines.Delete(0);
        else if (surplus > 1)
            lines.Assign(std::vector<std::string>(lines.Lines().end() - 100, lines.Lines().end()));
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

void TAppBaseForm::LogRequestHeader(THttpConnection* Client)
{
    if (!DisplayHeaderCheckBox->Checked())
        return;
    int number = 0;
    for (const std::string& line : Client->Request().HeaderLines)
        AppendLogLine("HDR" + std::to_string(++number) + ") " + VisitorText(line));
}
