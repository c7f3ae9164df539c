// A stand-in for the program in the update tests' archives: a real program of this system that answers
// "--version" with "Kartolin <version>", the version being the text after the last "\nFAKE-VERSION=" that
// the test appended to a copy of this file (without one it prints nothing and fails).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return 2;
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    // Built from shifted letters, so that the marker itself never stands in this program's own text.
    std::string marker = "\x0bGBLF.WFSTJPO>";
    for (char &c : marker)
        c = static_cast<char>(c - 1);
    const std::size_t at = data.rfind(marker);
    if (at == std::string::npos)
        return 1;
    std::string version = data.substr(at + marker.size());
    version = version.substr(0, version.find('\n'));
    std::printf("Kartolin %s\n", version.c_str());
    return 0;
}
