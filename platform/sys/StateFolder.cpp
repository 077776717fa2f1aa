/*
 * Walks a folder tree depth first and judges the links, owner and write permissions it finds. One
 * TStateFolderCheck is passed down the recursion: notes pile up in it, and the first refusal ends
 * the whole walk. A folder is judged before its entries are read, so nothing below a refused one
 * is visited.
 */
#include "platform/sys/StateFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

void CheckFolder(const std::string& Folder, TStateFolderCheck& Check)
{
    struct stat info {};
    // lstat looks at a link itself; stat would follow it and the link test below could never
    // match.
    if (::lstat(Folder.c_str(), &info) != 0)
        return; // not made yet: it will be made 0700
    if (S_ISLNK(info.st_mode)) {
        Check.Refusal = "The state folder " + Folder + " is a symbolic link: it is not used";
        return;
    }
    if (!S_ISDIR(info.st_mode))
        return;
    if (info.st_uid != ::geteuid()) {
        Check.Refusal = "The state folder " + Folder + " belongs to another user (uid " + std::to_string(info.st_uid) +
                        "): it is not used";
        return;
    }
    // Mode 0775 has the group's write bit and becomes 0700; 0755 has neither bit and stays.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (::chmod(Folder.c_str(), 0700) != 0) {
            Check.Refusal = "The state folder " + Folder + " is open to other users and cannot be made 0700 (" +
                            std::strerror(errno) + "): it is not used";
            return;
        }
        Check.Notes.push_back("The state folder " + Folder + " was open to other users: it is now 0700");
    }
    DIR* folder = ::opendir(Folder.c_str());
    if (!folder)
        return;
    // Paths are gathered first so that this folder is closed before the recursion, which keeps one
    // directory open at a time at any depth.
    std::vector<std::string> below;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat child {};
        std::string path = Folder + "/" + name;
        if (::lstat(path.c_str(), &child) != 0)
            continue;
        // A link that points at a folder, or at nothing yet, would take what
        // goes into it elsewhere.
        struct stat target {};
        // Such a link is listed so that the recursive call refuses it; a link to a regular file is
        // passed over.
        if (S_ISDIR(child.st_mode) ||
            (S_ISLNK(child.st_mode) && (::stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode))))
            below.push_back(path);
    }
    ::closedir(folder);
    for (const std::string& path : below) {
        CheckFolder(path, Check);
        if (!Check.Refusal.empty())
            return;
    }
}

} // namespace

TStateFolderCheck CheckStateFolder(const std::string& Folder)
{
    TStateFolderCheck check;
    CheckFolder(Folder, check);
    return check;
}
