// touchhub: the board server. Everything lives in the core library.
#include "app/Startup.h"

int main(int argc, char** argv) { return touchhub_main(argc, argv); }
