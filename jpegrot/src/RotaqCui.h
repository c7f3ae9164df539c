// The command-line front end of rotaq_cui: option parsing, the file loop, output names, saving.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rotaq {

// Runs the program with the given arguments (the program name excluded), printing everything to out (UTF-8).
// Returns the process exit code: 1 when any error was reported, else 0.
int RunRotaqCui(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace rotaq
