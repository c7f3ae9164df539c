// Placeholder entry point until the main window exists; the program starts and ends at once.
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}
