// The state folder is checked before the server starts: nothing the
// program keeps for the owner may lie where another user can reach it.
#include "app/AppBaseForm.h"

#include "platform/sys/Paths.h"
#include "platform/sys/StateFolder.h"

void TAppBaseForm::CheckStateFolders()
{
    TStateFolderCheck check = CheckStateFolder(StateDirectory());
    for (const std::string& note : check.Notes)
        AppendLogLine(note);
    if (check.Refusal.empty())
        return;
    AppendLogLine(check.Refusal);
    throw Exception(check.Refusal);
}
