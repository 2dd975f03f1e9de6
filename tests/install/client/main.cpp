// A client program built only against the installed package.
#include <Ostrel/Export.h>
#include <cstdio>

int main() {
    std::printf("client linked\n");
    return 0;
}
