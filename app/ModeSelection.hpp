#pragma once

#include <string>
#include <vector>

// True when the entry at index 1 is exactly "-s" or "--server"; that entry is then removed (the
// program path stays first). Any other list is left unchanged and selects the client.
bool selectServerMode(std::vector<std::string>& arguments);
