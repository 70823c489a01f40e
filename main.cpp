#include <cstdio>

// The application's window arrives with the user-interface work; until then
// the scanner runs from the command line as quillo-scan.
int main()
{
    std::puts("Quillo: the desktop application is not built yet; use quillo-scan (see quillo-scan --help).");
    return 0;
}
