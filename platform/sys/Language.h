#pragma once
// The language of the texts the program adds to its log and its boxes
// besides the fixed ones: the window's own (Chinese on a Chinese desktop,
// as its captions are), English without a window.

#include <initializer_list>
#include <string>

void SetChineseTexts(bool Chinese);
bool ChineseTexts();

// English or Chinese as the texts are, each "{}" in it replaced by the
// next of Arguments.
std::string Say(const char* English, const char* Chinese, std::initializer_list<std::string> Arguments = {});
