#pragma once
// A write that goes on until every byte is in the file: a short write
// goes on from where it stopped, a signal's interruption is tried again.

#include <string_view>

// 0 once all of Bytes is written to Handle; else the errno of the failure
// (EIO when the file takes no byte).
int WriteWhole(int Handle, std::string_view Bytes);
