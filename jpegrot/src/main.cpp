// rotaq_cui: rotates or mirrors JPEG files without recompression. See RotaqCui.h.
#include "RotaqCui.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return rotaq::RunRotaqCui(arguments, std::cout);
}
