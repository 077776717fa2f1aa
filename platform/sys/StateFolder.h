#pragma once
// The folders where the program keeps its state must be the user's own: a
// folder that another user owns, or a link in a folder's place, would let
// someone else read, move or swap what is kept there.

#include <string>
#include <vector>

struct TStateFolderCheck {
    // One line for each folder that was open to others and is now 0700.
    std::vector<std::string> Notes;
    // Why the folder is not used; empty when it may be.
    std::string Refusal;
};

// Looks at Folder and every folder under it (links are not followed): a
// folder of the user's that group or others may write to is made 0700; a
// folder another user owns, or a link in a folder's place, is refused.
TStateFolderCheck CheckStateFolder(const std::string& Folder);
